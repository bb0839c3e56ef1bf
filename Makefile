# Thin wrappers over cmake and ctest. One shared build directory.
BUILD ?= build
PORT ?= 8443
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) \
	-DKIV_API_BASE_URL=https://localhost:$(PORT) \
	-DKIV_EXTRA_CA_FILE=$(abspath $(BUILD))/certs/ca.pem

.PHONY: bootstrap build run test bench fuzz clean package translations

bootstrap:
	@bash scripts/bootstrap

build: bootstrap
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j$$(nproc)

run: build
	@bash scripts/run $(BUILD) $(PORT)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$$(nproc) --timeout 600

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)

# Brings the catalogs of translations (assets/translations) up to date with the sources: new texts
# come in unfinished, texts gone from the sources go. Translate the new ones, then commit the file.
translations: bootstrap
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) --target update_translations

# Each fuzz target for FUZZ_SECONDS (default 20) on its seed corpus, in a clang build.
FUZZ_SECONDS ?= 20
fuzz: bootstrap
	@bash scripts/fuzz $(FUZZ_SECONDS)

# Debian packages kivone and kivd from a release build of their own: no extra trusted CA, and
# the app talks to KIV_API_BASE_URL (by default the kivd of the kivd package on the same machine).
PACKAGE_BUILD ?= build-package
KIV_API_BASE_URL ?= https://localhost:8443
package: bootstrap
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
		-DKIV_API_BASE_URL=$(KIV_API_BASE_URL) -DKIV_EXTRA_CA_FILE= >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j$$(nproc) --target KivOne kivd kiv_icons
	@cd $(PACKAGE_BUILD) && cpack --config CPackConfig.cmake -B packages | grep generated
