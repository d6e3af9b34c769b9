# The two everyday commands (see README.md):
#   make demo  - install packages, build Release, lay out build/work/, run the main job
#   make test  - install packages, build with ASan+UBSan and run every test label with ctest,
#                then the same in a Release build with the tests (make test-release alone)
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache hashes paths relative to the checkout, so another clone of the tree reuses the cache.
export CCACHE_BASEDIR := $(CURDIR)
# Debug builds carry the build directory in their debug info; leave it out of the hash too.
export CCACHE_NOHASHDIR := 1

.PHONY: deps demo build test test-asan test-release asan release-tests fuzz clean install package

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTELMIRA_TESTS=OFF
	cmake --build build -j $(JOBS)

demo: build
	./scripts/demo.sh build/work

asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTELMIRA_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

# Release with the tests: -O2 shows warnings and behaviour the Debug sanitizer build does not.
release-tests: deps
	cmake -S . -B build-release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTELMIRA_TESTS=ON
	cmake --build build-release -j $(JOBS)

test-asan: asan
	cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-release: release-tests
	cd build-release && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# One configuration after the other, even under make -j: each build uses every core.
test: test-asan
	$(MAKE) test-release

# The libFuzzer programs, built with clang (coverage in every library they link, ASan and
# UBSan), each run for FUZZ_SECONDS on its corpus, one after the other (FUZZ_ONLY: a pattern
# picking some). Findings go to build-fuzz/fuzz-artifacts/, figures to build-fuzz/fuzz-summary.txt.
FUZZ_SECONDS ?= 60
FUZZ_ONLY ?= .
fuzz: deps
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
		-DTELMIRA_FUZZ=ON -DTELMIRA_TESTS=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	./scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) '$(FUZZ_ONLY)'

# An installation under PREFIX (the work directory in PREFIX/lib/telmira, the launcher in
# PREFIX/bin, the menu entry, icon and MIME type in PREFIX/share) and the Debian package.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

package: build
	cd build && cpack -G DEB

clean:
	rm -rf build build-asan build-release build-fuzz
