#!/bin/sh
# A fixture that scripts/check_shell.sh must refuse: without -e a failing
# command does not stop the script.
set -u
ls -l "$(dirname "$0")"
