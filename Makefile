# make run      installs what building and running need, builds and starts the application
# make test     installs that and what the tests need, builds and runs every test
# make package  builds the product (Debian's hardening flags) in its own tree, then the .deb
#               (reproducible: file times are the last commit's, SOURCE_DATE_EPOCH)
# make install  builds the product the same way and installs it, stripped, under PREFIX (as
#               root; DESTDIR stages it); the udev rule goes to PREFIX/lib/udev/rules.d
# make uninstall  removes what make install installed, and the folders it created
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
TARGETS ?= all
PREFIX ?= /usr/local
# The product's own tree, shared by `make package` and `make install`.
PRODUCT_BUILD ?= build-package
# What `make install` installed, for `make uninstall`: one file a line, and each folder it
# created, its line ending in "/".
INSTALLED = $(PRODUCT_BUILD)/installed-files.txt
# The time of every file in the package: the last commit's, else the newest changelog entry's.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || dpkg-parsechangelog -l data/debian/changelog -STimestamp)

.PHONY: deps deps-test configure build run test package install uninstall clean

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
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) JOBS=$(JOBS) bash scripts/ci-package.sh --require-binary $(PRODUCT_BUILD)

# A direct install also loads the udev rule and applies it to the devices already plugged in.
# The list of what it wrote (with DESTDIR in front) is kept, added to the list of an earlier
# install.
install: deps
	JOBS=$(JOBS) bash scripts/build-product.sh $(PRODUCT_BUILD)
	DESTDIR="$(DESTDIR)" bash scripts/install-product.sh $(PRODUCT_BUILD) $(PREFIX) $(INSTALLED)
	@if [ -z "$(DESTDIR)" ]; then sh data/debian/postinst configure; fi

# Removes the files of the list, then its folders, deepest first, each only when it is empty
# (and the program's own doc folder, which lists of earlier installs do not name); an
# uninstall without DESTDIR then reloads udev, so that the devices lose the access the rule
# gave them.
uninstall:
	@[ -f $(INSTALLED) ] || { echo "make uninstall: no list of installed files ($(INSTALLED)): nothing was installed from this tree" >&2; exit 1; }
	@grep -v '/$$' $(INSTALLED) | while IFS= read -r f; do if [ -e "$$f" ] || [ -L "$$f" ]; then echo "-- Removing: $$f"; rm -f -- "$$f"; fi; done
	@sed -n -e 's|/copyright$$|/|p' -e '\|/$$|p' $(INSTALLED) | awk '{ print gsub("/", "/"), $$0 }' | sort -k1,1nr -k2 -u | cut -d' ' -f2- \
	  | while IFS= read -r d; do if [ -d "$$d" ] && rmdir -- "$$d" 2>/dev/null; then echo "-- Removing: $$d"; fi; done
	@rm -f $(INSTALLED)
	@if [ -z "$(DESTDIR)" ]; then sh data/debian/postrm remove; fi

clean:
	rm -rf $(BUILD) $(PRODUCT_BUILD)
