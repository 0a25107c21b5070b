# make run      installs what building and running need, builds and starts the application
# make test     installs that and what the tests need, builds and runs every test
# make package  builds the product (Debian's hardening flags) in its own tree, then the .deb
# make install  builds the product the same way and installs it under PREFIX (as root;
#               DESTDIR stages it)
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
TARGETS ?= all
PREFIX ?= /usr/local
# The product's own tree, shared by `make package` and `make install`.
PRODUCT_BUILD ?= build-package

.PHONY: deps deps-test configure build run test package install clean

# What building and running need (scripts/debian-packages.txt).
deps:
	bash scripts/install-deps.sh

# That, and what the tests need (scripts/debian-packages-test.txt).
deps-test:
	bash scripts/install-deps.sh --tests

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
BUILD_ALL = cmake --build $(BUILD) -j $(JOBS) --target $(TARGETS)

configure:
	$(CONFIGURE) $(CMAKE_FLAGS)

build: configure
	$(BUILD_ALL)

# The display is checked before anything is installed or built. The tree is the test tree
# with its tests left out, so that running needs none of the test packages; `make test`
# turns them on again in the same tree, which rebuilds nothing of the application.
run:
	@bash scripts/run-app.sh --check-display
	bash scripts/install-deps.sh
	$(CONFIGURE) -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF $(CMAKE_FLAGS)
	$(BUILD_ALL)
	bash scripts/run-app.sh $(BUILD)

# A failed test's output ends with the command that reruns it (scripts/run-tests.sh).
test: deps-test
	$(CONFIGURE) -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=ON $(CMAKE_FLAGS)
	$(BUILD_ALL)
	bash scripts/run-tests.sh $(BUILD) -j $(JOBS)

package: deps
	JOBS=$(JOBS) bash scripts/ci-package.sh --require-binary $(PRODUCT_BUILD)

# A direct install also loads the udev rule and applies it to the devices already plugged in.
install: deps
	JOBS=$(JOBS) bash scripts/build-product.sh $(PRODUCT_BUILD)
	DESTDIR="$(DESTDIR)" cmake --install $(PRODUCT_BUILD) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ]; then sh data/debian/postinst configure; fi

clean:
	rm -rf $(BUILD) $(PRODUCT_BUILD)
