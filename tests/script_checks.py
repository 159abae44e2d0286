"""What the Python test scripts share: a check that notes a failure and
goes on, so that one run shows every fault, and the status by which a
script tells CTest that it skipped itself."""

SKIPPED = 77
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
