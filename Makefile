# The README's two commands, run and test, and the other targets that
# docs/development.md describes (build, differential, bench, valgrind, fuzz,
# dist). Each first installs what is missing.
PRESETS := host host-asan windows
JOBS ?= $(shell nproc)

.PHONY: run test bench setup build differential valgrind fuzz dist $(addprefix build-,$(PRESETS))

setup:
	@scripts/setup

# A static pattern rule: make searches no implicit rule for a phony target,
# so a plain build-% rule would never run. cmake --build rebuilds what changed.
$(addprefix build-,$(PRESETS)): build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build: build-host build-windows

# The example client on the sample database, on the host build and under Wine.
run: build
	@scripts/demo

# The host suite under valgrind and the x64 windows suite run beside the
# 32-bit windows suite, each Wine test in a prefix of its own (their output
# goes to build/valgrind.log and build/windows-x64.log and is shown once the
# 32-bit windows suite is done); any of the three failing fails the target.
test:
	@echo "== setup (installs what is missing)"
	@scripts/setup
	@set -e; for p in host host-asan host-x64 host-tsan; do \
	  echo "== $$p"; \
	  cmake --preset $$p; \
	  cmake --build --preset $$p -j $(JOBS); \
	  ctest --preset $$p -j $(JOBS); \
	done
	@JOBS=$(JOBS) scripts/valgrind build/host >build/valgrind.log 2>&1 & valgrind=$$!; \
	  { cmake --preset windows-x64 && cmake --build --preset windows-x64 -j $(JOBS) && \
	    ctest --preset windows-x64 -j $(JOBS); } >build/windows-x64.log 2>&1 & x64=$$!; \
	  echo "== windows (beside it the host suite under valgrind and the windows-x64 suite:" \
	    "build/valgrind.log, build/windows-x64.log)"; \
	  status=0; \
	  { cmake --preset windows && cmake --build --preset windows -j $(JOBS) && \
	    ctest --preset windows -j $(JOBS); } || status=$$?; \
	  xstatus=0; wait $$x64 || xstatus=$$?; \
	  echo "== windows-x64"; cat build/windows-x64.log; \
	  vstatus=0; wait $$valgrind || vstatus=$$?; \
	  echo "== valgrind"; cat build/valgrind.log; \
	  [ $$status = 0 ] && [ $$xstatus = 0 ] && [ $$vstatus = 0 ]

# The stand-in held to Wine: 1000 generated databases and driver trees, every
# PE file the installed packages hold, and the damaged modules, through the
# host build and under Wine.
DIFFERENTIAL_DATABASES ?= 1000
differential: build-host build-windows
	WINEPREFIX=$(CURDIR)/build/windows/wineprefix tests/differential/run-differential \
	  build/host/bin/quvdb_differential build/windows/bin/quvdb_differential.exe \
	  $(DIFFERENTIAL_DATABASES) all build/differential; \
	  status=$$?; WINEPREFIX=$(CURDIR)/build/windows/wineprefix cmake/wine-run --stop; exit $$status

# Benchmarks of the builds (see bench/): one line per scenario with its
# ratio, the host's, the 32-bit DLL's under 32-bit Wine and the x64 DLL's
# under 64-bit Wine, then every target of bench/targets beside the three
# runs' figures and each target missed by name (still exit 0). Only the library
# and the benchmark program are built for it, and on the host the quvdb
# tool, whose `check` is timed too (and its growth with the sections, by
# scripts/bench-check).
bench: setup
	@set -e; for p in host windows windows-x64; do \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS) --target quvdb_bench; \
	done
	@cmake --build --preset host -j $(JOBS) --target quvdb make-modules
	@scripts/bench

# The host suite under valgrind memcheck, and its threaded tests under drd:
# any error, leak or race report fails it.
valgrind: build-host
	JOBS=$(JOBS) scripts/valgrind build/host

# Every fuzz target for FUZZ_SECONDS each, on scratch copies of the corpora;
# FUZZ_PRESET=fuzz-x64 fuzzes the x86-64 build.
FUZZ_SECONDS ?= 60
FUZZ_PRESET ?= fuzz
fuzz: setup
	cmake --preset $(FUZZ_PRESET) >/dev/null
	cmake --build --preset $(FUZZ_PRESET) -j $(JOBS)
	FUZZ_BUILD=build/$(FUZZ_PRESET) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_FLAGS="$(FUZZ_FLAGS)" scripts/fuzz $(FUZZ_TARGETS)

# The SDK zips, 32-bit and x64: each width's release build (optimised; each
# image with its PDB beside it), installed, signed when a signing key is
# given (scripts/sign names the settings) and zipped by CPack. The same
# commit gives the same zips: their entries carry the commit's time (in UTC:
# a zip keeps local times), and so does a signature's signing time.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
DIST_PRESETS := windows-release windows-x64-release
# The zips' names, and the version in them, are CPack's, from project(): the
# one zip in a fresh CPack folder is the one copied.
dist: setup
	@set -e; for p in $(DIST_PRESETS); do \
	  echo "== $$p"; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS); \
	  rm -rf build/$$p/dist; \
	  (cd build/$$p && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) TZ=UTC \
	    cpack -G ZIP -B $(CURDIR)/build/$$p/dist >$(CURDIR)/build/$$p/cpack.log) || \
	    { cat build/$$p/cpack.log; exit 1; }; \
	  grep '^sign:' build/$$p/cpack.log || true; \
	done
	@mkdir -p dist
	@for p in $(DIST_PRESETS); do \
	  for zip in build/$$p/dist/*.zip; do cp "$$zip" dist/ && echo "dist/$${zip##*/}"; done; \
	done
