#!/usr/bin/env python3
"""Names the tests of the last CTest run that passed only at their second run.

`make test` runs a failed test once more (`--repeat until-pass:2`) and counts
it as passed when that run passes, so such a test leaves no trace in CTest's
summary. This reads CTest's own log of the run (Testing/Temporary/LastTest.log
of the build folder), where every run of a test has its block and its result,
and prints one line per test whose first run failed and whose last one passed.
A log that is missing or holds no such test prints nothing; the exit status is
0 either way, so that the caller keeps CTest's own.
"""

import argparse
import re
import sys

# "3/12 Testing: name" opens a run's block; its result follows the test's
# output, which ends with "<end of output>" and the line of the test's time.
HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
END_OF_OUTPUT = "<end of output>"
TIME = "Test time = "
PASSED = "Test Passed."


def runs(lines):
    """Each run's test name and whether it passed, in the log's order."""
    name = None
    in_output = False
    ending = False  # the output's end marker was the last line
    after_output = False
    for line in lines:
        line = line.rstrip("\n")
        if in_output:
            # The test's own output may hold anything; only the end marker
            # followed by the time ends it.
            if ending and line.startswith(TIME):
                in_output = False
                after_output = True
            ending = line == END_OF_OUTPUT
            continue
        header = HEADER.match(line)
        if header:
            name = header.group(1)
            after_output = False
        elif line == "Output:" and name is not None:
            in_output = True
            ending = False
        elif after_output and line.startswith("Test "):
            # "Test Passed.", "Test Failed.", or the reason it did not pass.
            yield name, line == PASSED
            name = None
            after_output = False


def passed_at_second_run(lines):
    """The names, in the order of their first run, of the tests that failed
    and then passed."""
    results = {}
    for name, passed in runs(lines):
        results.setdefault(name, []).append(passed)
    return [name for name, seen in results.items() if len(seen) > 1 and not seen[0] and seen[-1]]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("log", help="CTest's LastTest.log")
    args = parser.parse_args(argv)
    try:
        with open(args.log, encoding="utf-8", errors="replace") as log:
            names = passed_at_second_run(log)
    except FileNotFoundError:
        return 0
    if names:
        print("\nThe following tests passed only at their second run:")
        for name in names:
            print(f"\t{name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
