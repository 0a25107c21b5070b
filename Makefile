# make run   installs what is needed, builds and starts the application
# make test  installs what is needed, builds and runs every test
# make install  builds and installs the application under PREFIX (as root; DESTDIR stages it)
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
TARGETS ?= all
PREFIX ?= /usr/local

.PHONY: deps configure build run test install clean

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

# A direct install also loads the udev rule and applies it to the devices already plugged in.
install: deps build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ]; then sh data/debian/postinst configure; fi

clean:
	rm -rf $(BUILD)
