# The two commands of the README: `make run` and `make test`.
# Both install what is missing, configure and build.

JOBS    ?= $(shell nproc)
# Every build these targets configure treats warnings as errors; a build
# configured by hand (another build type or compiler) warns and goes on.
GEN     := -G Ninja -DTVMW_WERROR=ON
NATIVE  := build
ASAN    := build-asan
TSAN    := build-tsan
I386    := build-i386
ARMHF   := build-armhf
FUZZ    := build-fuzz
# The tests run two more at a time than the build's jobs: many of them wait
# (timers, threads, pipes), and on two cores the runs kept them busy only
# about half the time (docs/testing-time.md).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
# ctest through a wrapper that repeats what failed after the summary.
CTEST   := sh $(CURDIR)/tools/ctest_run.sh --output-on-failure -j $(TEST_JOBS)
# The builds only `make test` uses: line-table debug information (enough for
# sanitizer reports and backtraces), no benchmarks.
CI_OPTS := -DTVMW_DEBUG_INFO=1 -DTVMW_BUILD_BENCH=OFF
# The native build is gcc's (the set's compiler, with its stricter warnings);
# the sanitizer trees are clang's, as the armhf and fuzz trees are: the same
# sanitizers, and it compiles the test sources in about half gcc's time
# (docs/testing-time.md).
CLANG   := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# A tree another compiler configured (the sanitizer trees were gcc's) is
# configured afresh: on a change of compiler cmake drops the cache and
# configures again without the options of its command line, and the tree
# would be built without its sanitizer, its run checking nothing.
clang_fresh = $$(grep -qs '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$$' $(1)/CMakeCache.txt || echo --fresh)

.PHONY: all deps build run install pictures test test-native test-asan test-tsan test-i386 test-armhf test-fuzz bench bench-report clean format format-check

all: build

deps:
	@bash scripts/install-deps.sh

# The native build (make run, make test) keeps line tables and function
# names (-g1): what backtraces and gdb's `bt` need.
# Full debug information cost a tenth more compile time for the library and
# the reference host and a quarter more for GoogleTest (docs/testing-time.md);
# for gdb's variables (the build type's -g), configure the folder again with
# cmake -DTVMW_DEBUG_INFO= (NATIVE_DEBUG_INFO= counts only for a fresh folder).
NATIVE_DEBUG_INFO ?= 1

$(NATIVE)/build.ninja:
	cmake -S . -B $(NATIVE) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVMW_DEBUG_INFO=$(NATIVE_DEBUG_INFO)

build: deps $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS)

# DEV=1: the development console (tvmw_demo --dev), which opens the command
# line at supervisor access by answering its own switch-on challenge.
# Headless unless DFBARGS names a display: DirectFB's dummy system, and a
# module tree without input drivers, so the host touches no device. The tree
# belongs to the build folder and is made once, so that two checkouts running
# at once keep their own.
# `make run` builds only what it runs (the CMake target tvmw_run: the
# library, wdogd and the reference host); `make test` builds the rest.
DFB_RUN_TREE := $(abspath $(NATIVE))/dfb-run-modules
DFB_HEADLESS  = system=dummy,mode=1280x720,quiet,no-sighandler,module-dir=$(1)

run: deps $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS) --target tvmw_run
	@[ -e $(DFB_RUN_TREE)/systems/libdirectfb_dummy.so ] || cmake -DACTION=make -DTREE=$(DFB_RUN_TREE) \
	  -DMODULES=$$(pkg-config --variable=moduledir directfb-internal) -P cmake/dfb_module_tree.cmake
	DFBARGS="$${DFBARGS:-$(call DFB_HEADLESS,$(DFB_RUN_TREE))}" \
	  ./$(NATIVE)/demo/tvmw_demo $(if $(filter-out 0,$(DEV)),--dev)

# Builds what `cmake --install` installs and installs it into PREFIX
# (libtvmw.so, libtvmw_refhost.so, libqor_watchdog.so, wdogd, the widget test
# kit, the headers, the CMake package and the .pc files).
PREFIX ?= /usr/local

install: deps $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS) --target tvmw_install_set
	cmake --install $(NATIVE) --prefix $(PREFIX)

# The README's pictures: the host runs headless once with no input, into a
# folder of its own, and the few pictures the README shows are copied to
# docs/pictures/, with one picture of each widget type for its gallery in
# docs/pictures/gallery/.
DOC_PICTURES := screen.png testcard.png ops.png text.png wgl-gallery.png
GALLERY_PICTURES := wgl-basic.png wgl-textwidget.png wgl-progress.png wgl-ticker.png lb-host-00.png mbw-rows.png \
  hts-page1.png cc-608-popon.png cc-708.png sbtl-page-1.png ttx-p100.png

pictures: deps $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS) --target tvmw_run
	@[ -e $(DFB_RUN_TREE)/systems/libdirectfb_dummy.so ] || cmake -DACTION=make -DTREE=$(DFB_RUN_TREE) \
	  -DMODULES=$$(pkg-config --variable=moduledir directfb-internal) -P cmake/dfb_module_tree.cmake
	rm -rf $(NATIVE)/doc-pictures
	DFBARGS="$(call DFB_HEADLESS,$(DFB_RUN_TREE))" TVMW_PICTURE_DIR=$(abspath $(NATIVE))/doc-pictures TVMW_DEMO_PICTURES=all \
	  ./$(NATIVE)/demo/tvmw_demo </dev/null >/dev/null
	mkdir -p docs/pictures
	cd $(NATIVE)/doc-pictures && cp $(DOC_PICTURES) $(CURDIR)/docs/pictures/
	mkdir -p docs/pictures/gallery
	cd $(NATIVE)/doc-pictures && cp $(GALLERY_PICTURES) $(CURDIR)/docs/pictures/gallery/
	@# The examples' pictures, when the install test has run (make test).
	@if ls $(NATIVE)/example-pictures/*.png >/dev/null 2>&1; then mkdir -p docs/pictures/examples && \
	  cp $(NATIVE)/example-pictures/*.png docs/pictures/examples/; fi

# The 32-bit x86 run is not part of it: the armhf run under qemu-arm checks
# what it was there for (32-bit pointers, record layouts, unsigned char) on
# the set's own ABI. `make test-i386` runs it on its own.
test: deps format-check test-native test-asan test-tsan test-armhf test-fuzz
	@echo "make test: all configurations passed"

# The native suite runs in a shuffled order; the seed is printed so that a
# failing order can be replayed (make test-native SEED=n).
ifeq ($(origin SEED),undefined)
SEED := $(shell echo $$(( $$(od -An -N2 -tu2 /dev/urandom) % 99999 + 1 )))
endif

test-native: build
	@echo "test-native: shuffled with GTEST_RANDOM_SEED=$(SEED)"
	cd $(NATIVE) && GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$(SEED) $(CTEST)
	@echo "test-native: passed with GTEST_RANDOM_SEED=$(SEED)"

# The sanitizer run is also the run on a host's handle library that hands a
# freed value out again at once (the reference host's reuse-at-once mode,
# which every start of it reads from TVMW_HANDLE_REUSE_AT_ONCE): every test
# of every component meets reused values once; a test that needs values that
# rotate says so in its own scope (tests/support/handle_reuse.h).
test-asan: deps
	cmake $(call clang_fresh,$(ASAN)) -S . -B $(ASAN) $(GEN) $(CLANG) -DCMAKE_BUILD_TYPE=Debug -DTVMW_SANITIZE=ON \
	  $(CI_OPTS) -DTVMW_BUILD_DEMO=OFF
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 TVMW_HANDLE_REUSE_AT_ONCE=1 $(CTEST)

# ThreadSanitizer: the tests labelled threads, and only the programs they run
# are built. Every program links DirectFB, whose libraries' own take-down at
# exit can use a mutex another of them destroyed: its reports inside DirectFB
# are suppressed for all (the tests that run DirectFB get the same file).
test-tsan: deps
	cmake $(call clang_fresh,$(TSAN)) -S . -B $(TSAN) $(GEN) $(CLANG) -DCMAKE_BUILD_TYPE=Debug -DTVMW_TSAN=ON \
	  $(CI_OPTS) -DTVMW_BUILD_DEMO=OFF
	t=$$(cd $(TSAN) && ctest -N -L threads | awk '/Test +#/ {print $$3}' | \
	  while read n; do ninja -t query $$n >/dev/null 2>&1 && echo $$n; done); \
	  cmake --build $(TSAN) -j $(JOBS) --target $${t:-all}
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/cmake/directfb.tsan.supp $(CTEST) -L threads --no-tests=ignore

# A 32-bit tree run under qemu: $(1) folder, $(2) toolchain file, $(3) more
# cmake options. The watchdog's mixed-width test needs the native wdogd (and
# runs the native twin of the tests when it is there).
define test_32bit
	cmake --build $(NATIVE) --target wdogd wdogd_quick
	cmake -S . -B $(1) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=$(2) $(3) \
	  $(CI_OPTS) -DTVMW_NATIVE_WDOGD=$(abspath $(NATIVE)/watchdog/wdogd) \
	  -DTVMW_NATIVE_WDOGD_QUICK=$(abspath $(NATIVE)/tests/watchdog/wdogd_quick)
	cmake --build $(1) -j $(JOBS)
	cd $(1) && $(CTEST)
endef

# 32-bit x86 with unsigned char, run under qemu-i386 (not part of make test).
test-i386: deps $(NATIVE)/build.ninja
	$(call test_32bit,$(I386),cmake/i386.cmake,-DTVMW_WITH_DIRECTFB=ON)

# The set's own ABI: 32-bit ARM EABI hard-float, run under qemu-arm, with the
# DirectFB tests.
test-armhf: deps $(NATIVE)/build.ninja
	$(call test_32bit,$(ARMHF),cmake/armhf.cmake,-DTVMW_WITH_DIRECTFB=ON)

# Fuzz targets (clang's libFuzzer under ASan and UBSan): each runs over its
# corpus for a bounded time, 30 s with 8 jobs and less with fewer (10 s at
# least), so the fuzzing's share of the run stays the same on a small machine;
# one target a core (each keeps its core busy for its whole time).
FUZZ_SECONDS ?= $(shell s=$$((30 * $(JOBS) / 8)); [ $$s -lt 10 ] && s=10; [ $$s -gt 30 ] && s=30; echo $$s)

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTVMW_BUILD_FUZZ=ON -DTVMW_BUILD_TESTS=OFF $(CI_OPTS) -DTVMW_BUILD_DEMO=OFF \
	  -DTVMW_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ) -j $(JOBS) --target tvmw_fuzz
	cd $(FUZZ)/fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# Every C and C++ file of the tree in the layout of .clang-format.
FORMAT_FILES = $(shell git ls-files '*.c' '*.cc' '*.h' 2>/dev/null)

format: deps
	clang-format -i $(FORMAT_FILES)

# One clang-format per batch of files, batches in parallel; the files named in
# its complaints are listed.
format-check: deps
	@out=$$(printf '%s\n' $(FORMAT_FILES) | xargs -n 40 -P $(JOBS) clang-format --dry-run -Werror 2>&1); rc=$$?; \
	bad=$$(printf '%s\n' "$$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u); \
	if [ -n "$$bad" ]; then echo "Not formatted (run make format):"; echo "$$bad"; exit 1; fi; \
	if [ $$rc -ne 0 ]; then echo "$$out"; exit 1; fi; \
	echo "format-check: every file formatted"

# B=<pattern>: only the benchmark programs whose name matches it (grep -E),
# e.g. make bench B=sema. The display benchmarks run headless on the bench
# folder's module tree, as make run does, unless DFBARGS names a display. A
# benchmark that cannot run, or runs past BENCH_TIMEOUT seconds, fails the
# target.
BENCH_ALL = $(patsubst bench/%.cc,%,$(wildcard bench/*_bench.cc))
BENCH_SEL = $(if $(B),$(shell printf '%s\n' $(BENCH_ALL) | grep -E -- '$(B)'),$(BENCH_ALL))
BENCH_TIMEOUT ?= 600

bench: deps $(NATIVE)/build.ninja
	@[ -n "$(strip $(BENCH_SEL))" ] || { echo "bench: no benchmark matches '$(B)'"; exit 1; }
	cmake --build $(NATIVE) -j $(JOBS) --target $(BENCH_SEL)
	@export DFBARGS="$${DFBARGS:-$(call DFB_HEADLESS,$(abspath $(NATIVE))/bench/dfb-modules)}"; \
	for b in $(BENCH_SEL); do echo "== $(NATIVE)/bench/$$b"; \
	  timeout -k 10 $(BENCH_TIMEOUT) ./$(NATIVE)/bench/$$b --benchmark_min_time=0.2 || { echo "bench: $$b failed or ran past $(BENCH_TIMEOUT) s"; exit 1; }; done

# Every benchmark program, 5 repetitions each (pinned where its source's
# "// bench-cpus:" line says), into the table of docs/bench-report.md: each
# pair in a process of its own, ours and the peer warmed up alike, the median
# ratio and its range, the machine's load, and how long the report took. Only
# the benchmarks are built (not the tests); each program has BENCH_TIMEOUT
# seconds for all its processes. BENCH_FILTER=regex limits the benchmarks
# run. BENCH_BEFORE=<build folder> (a build of the tree before a change, its
# benchmarks built) runs every pair in its programs too, right after ours,
# and adds the ratios before and after side by side.
bench-report: deps $(NATIVE)/build.ninja
	cmake --build $(NATIVE) -j $(JOBS) --target tvmw_bench
	python3 scripts/bench_report.py $(NATIVE) docs/bench-report.md --repetitions 5 --timeout $(BENCH_TIMEOUT) \
	  $(if $(BENCH_FILTER),--filter '$(BENCH_FILTER)') $(if $(BENCH_BEFORE),--before '$(BENCH_BEFORE)')

clean:
	rm -rf $(NATIVE) $(ASAN) $(TSAN) $(I386) $(ARMHF) $(FUZZ)
