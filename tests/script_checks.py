"""What the Python test scripts share: a check that notes a failure and
goes on, so that one run shows every fault (it returns the condition, for
checks that what follows needs), and the status by which a script tells
CTest that it skipped itself."""

SKIPPED = 77
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition
