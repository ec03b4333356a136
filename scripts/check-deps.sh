#!/usr/bin/env bash
# Checks that the packages the lists in scripts/deps/ install (with what they
# depend on) cover every outside file the given build trees read and every
# outside program the tests and scripts run, so that a fresh machine builds and
# tests as this one does. Names each missing package and the files that need
# it. usage: check-deps.sh [--lists DIR] [BUILD_DIR...]   (default: build/)
exec /usr/bin/python3 "$(dirname "$0")/check_deps.py" "$@"
