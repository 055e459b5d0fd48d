# The two commands of the README. Each first installs what is missing.
PRESETS := host host-asan windows
JOBS ?= $(shell nproc)

.PHONY: run test setup build $(addprefix build-,$(PRESETS))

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

test: setup
	@set -e; for p in $(PRESETS); do \
	  echo "== $$p"; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS); \
	  ctest --preset $$p -j $(JOBS); \
	done
