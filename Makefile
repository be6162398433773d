# `make run` and `make test` work on a fresh Debian 12 machine: they install
# what is missing, configure, build, and then start Tavilon or run the tests.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# What building and running need; the tests and the package checks add theirs.
DEBIAN_PACKAGES := cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev \
	fonts-dejavu-core yt-dlp ffmpeg python3

TEST_PACKAGES := xvfb xauth desktop-file-utils appstream
PACKAGE_PACKAGES := dpkg-dev lintian
SCREENSHOT_PACKAGES := xdotool imagemagick

# Extra options for a new build folder, e.g. CMAKE_ARGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
CMAKE_ARGS ?=

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test bench package package-check test-sanitize build configure deps screenshot format clean

run: build
	$(BUILD_DIR)/src/tavilon

test: DEBIAN_PACKAGES += $(TEST_PACKAGES)
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS)

bench: build
	$(BUILD_DIR)/bench/tavilon_bench

package: DEBIAN_PACKAGES += $(PACKAGE_PACKAGES)
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Makes the package, unpacks it into a fresh folder and starts it under Xvfb.
package-check: DEBIAN_PACKAGES += $(TEST_PACKAGES) $(PACKAGE_PACKAGES) $(SCREENSHOT_PACKAGES)
package-check: build
	scripts/check-package.sh $(BUILD_DIR)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: DEBIAN_PACKAGES += $(TEST_PACKAGES)
test-sanitize: deps
	@test -f $(BUILD_DIR)-sanitize/CMakeCache.txt \
		|| cmake -S . -B $(BUILD_DIR)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVILON_SANITIZE=ON \
			$(CMAKE_ARGS)
	cmake --build $(BUILD_DIR)-sanitize --parallel $(JOBS)
	ctest --test-dir $(BUILD_DIR)-sanitize --output-on-failure --parallel $(JOBS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

configure: deps
	@test -f $(BUILD_DIR)/CMakeCache.txt \
		|| cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

screenshot: DEBIAN_PACKAGES += $(TEST_PACKAGES) $(SCREENSHOT_PACKAGES)
screenshot: build
	scripts/screenshot.sh $(BUILD_DIR)/src/tavilon docs/screenshot.png

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

format:
	clang-format -i src/*.cpp src/*.h tests/*.cpp tests/*.h tests/*/*.cpp bench/*.cpp

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize
