# make run   installs what is needed, builds and starts the application
# make test  installs what is needed, builds and runs every test
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
TARGETS ?= all

.PHONY: deps configure build run test clean

deps:
	bash scripts/install-deps.sh

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(TARGETS)

run: deps build
	bash scripts/run-app.sh $(BUILD)

test: deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
