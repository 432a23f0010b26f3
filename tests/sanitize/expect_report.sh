#!/usr/bin/env bash
# Passes when the command fails and leaves a sanitizer report: a probe that runs to
# its end, or fails without a report, means the sanitizers are not guarding the run.
# usage: expect_report.sh COMMAND [ARG...]
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
    echo "expect_report: \"$*\" ended with 0 although it commits a fault"
    exit 1
fi
if ! printf '%s\n' "$output" | grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:'; then
    echo "expect_report: \"$*\" failed ($status) without a sanitizer report"
    exit 1
fi
exit 0
