# `make run` and `make test` work on a fresh Debian 12 machine: they install
# what is missing, configure, build, and then start Tavilon or run the tests.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# What building and running need; the tests and the package checks add theirs.
DEBIAN_PACKAGES := cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev \
	fonts-dejavu-core yt-dlp ffmpeg python3 gpgv libminizip-dev

TEST_PACKAGES := xvfb xauth desktop-file-utils appstream dbus-daemon dbus-x11 openssl
PACKAGE_PACKAGES := dpkg-dev lintian
SCREENSHOT_PACKAGES := xdotool imagemagick

# Extra options for a new build folder, e.g. CMAKE_ARGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
CMAKE_ARGS ?=

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

# Windows x64, cross-built: a Qt for Windows from QT_WINDOWS, else from the
# cache, built there from Debian's source the first time.
WINDOWS_BUILD_DIR ?= build-windows
QT_WINDOWS_CACHE ?= $(HOME)/.cache/tavilon/qt-6.4.2-mingw64
QT_WINDOWS ?= $(QT_WINDOWS_CACHE)
# gpgv.exe, which the Windows fetch checks signatures with, the same way.
GPGV_WINDOWS_CACHE ?= $(HOME)/.cache/tavilon/gpgv-2.2.40-mingw64
GPGV_WINDOWS ?= $(GPGV_WINDOWS_CACHE)
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-tools ninja-build cmake qt6-base-dev \
	wine wine64 libz-mingw-w64-dev
# The fetch's unzip for Windows: Debian's minizip source, the same as Linux's.
MINIZIP_WINDOWS ?= $(HOME)/.cache/tavilon/minizip-1.1-8+deb12u1

WINDOWS_PACKAGE_PACKAGES := nsis zip unzip xvfb xauth xdotool imagemagick osslsigncode openssl gpg gpg-agent

.PHONY: run test bench bench-windows windows windows-configure test-windows package-windows \
	package-windows-check screenshot-windows package package-check test-sanitize build configure deps screenshot format clean

run: build
	$(BUILD_DIR)/src/tavilon

test: DEBIAN_PACKAGES += $(TEST_PACKAGES)
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS)

bench: build
	$(BUILD_DIR)/bench/tavilon_bench
	if [ -x $(BUILD_DIR)/bench/fetch_bench ]; then $(BUILD_DIR)/bench/fetch_bench; fi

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

windows: windows-configure
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target tavilon

# The tests that need no real yt-dlp, as Windows programs under Wine.
test-windows: windows-configure
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS)
	ctest --test-dir $(WINDOWS_BUILD_DIR) --output-on-failure --parallel $(JOBS)

# The start-up benchmark under Wine, with real windows on Xvfb.
bench-windows: DEBIAN_PACKAGES += xvfb xauth
bench-windows: windows-configure
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target tavilon_bench
	scripts/bench-windows.sh $(WINDOWS_BUILD_DIR)

# The portable zip and the installer, with the tools of WINDOWS_TOOLS=DIR
# (DIR/*.exe, each with its licence in DIR/LICENSES/) when it is given,
# signed with the certificate and key of SIGN_PFX=FILE.pfx, whose password
# is in SIGN_PASSWORD_FILE=FILE, and timestamped by SIGN_TIMESTAMP_URL=URL.
WINDOWS_TOOLS ?=
export SIGN_PFX SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL
package-windows: DEBIAN_PACKAGES += $(WINDOWS_PACKAGE_PACKAGES)
package-windows: windows
	scripts/package-windows.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_TOOLS)

# Both checked under Wine, and an installer with stand-in tools as well.
package-windows-check: DEBIAN_PACKAGES += $(WINDOWS_PACKAGE_PACKAGES)
package-windows-check: package-windows
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target tools_standin windowtext
	scripts/check-windows-packages.sh $(WINDOWS_BUILD_DIR)

screenshot-windows: DEBIAN_PACKAGES += $(WINDOWS_PACKAGE_PACKAGES)
screenshot-windows: package-windows
	cmake --build $(WINDOWS_BUILD_DIR) --parallel $(JOBS) --target tools_standin
	scripts/screenshot-windows.sh $(WINDOWS_BUILD_DIR) docs/screenshot-windows.png
	scripts/screenshot-windows-installer.sh $(WINDOWS_BUILD_DIR) docs/installer-windows.png

windows-configure: DEBIAN_PACKAGES += $(WINDOWS_PACKAGES)
windows-configure: deps $(QT_WINDOWS)/lib/cmake/Qt6/Qt6Config.cmake $(MINIZIP_WINDOWS)/unzip.c \
	$(GPGV_WINDOWS)/bin/gpgv.exe
	@test -f $(WINDOWS_BUILD_DIR)/CMakeCache.txt \
		|| cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja \
			-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
			-DCMAKE_PREFIX_PATH=$(QT_WINDOWS) -DCMAKE_FIND_ROOT_PATH=$(QT_WINDOWS) \
			-DMINIZIP_SOURCE=$(MINIZIP_WINDOWS) -DTAVILON_GPGV_WINDOWS=$(GPGV_WINDOWS) \
			-DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

$(MINIZIP_WINDOWS)/unzip.c:
	scripts/fetch-minizip-source.sh $(MINIZIP_WINDOWS)

$(QT_WINDOWS_CACHE)/lib/cmake/Qt6/Qt6Config.cmake:
	JOBS=$(JOBS) scripts/build-qt-windows.sh $(QT_WINDOWS_CACHE)

$(GPGV_WINDOWS_CACHE)/bin/gpgv.exe:
	JOBS=$(JOBS) scripts/build-gpgv-windows.sh $(GPGV_WINDOWS_CACHE)

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq $$missing; \
	fi

format:
	clang-format -i src/*.cpp src/*.h src/*/*.cpp src/*/*.h tests/*.cpp tests/*.h tests/*/*.cpp bench/*.cpp

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize $(WINDOWS_BUILD_DIR)
