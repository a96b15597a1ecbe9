#!/usr/bin/env python3
"""The least time a whole run can take on a network where nothing answers.

Every probe then runs into its own time limit, so a stage lasts at least the
limits it waits for: the longest probe of each parallel run (a pool runs its
probes side by side), the fixed pauses, and the waits made one after another.
Work that waits on no limit (table reads, the summary, the netsh calls)
counts as 0, so the bound is a minimum: a run cannot be faster, and one that
is much slower waits somewhere it should not (probes run one after another
where a pool should run them side by side, a wait longer than its limit, a
serial stage).

    python3 tests/lab/least_run_time.py            the bound in ms
    python3 tests/lab/least_run_time.py --stages   one line per timing mark:
                                                   "MARK LEAST_MS", then
                                                   "total BOUND_MS"

The lab's "silent" test checks a run against this bound, the "hostile" test
against the bound plus 10 %.
"""

import sys

# Probe time limits in ms.
ECHO = 1400                # one ICMP echo
DNS_PREWARM = 1500         # a DNS query of the DNS prewarm
DNS_PROBE = 4000           # a DNS query of the campus probes (and of a graph miss)
PORTAL_PAGE = 8000         # HTTP GET of the campus portal's front page
USER_INFO = 6000           # HTTP GET of the portal's user-information call
API_HTTP = 6000            # HTTP GET of the campus API host
API_CONNECT = 1400         # the API host's TCP connect, tried when its HTTP gives nothing
ROUTE_SOURCE = 900         # the route-source probe's TCP connect to 1.1.1.1:443
SNAPSHOT_PAUSE = 180       # the pause between two TCP table snapshots

# The least time from the previous timing mark to each mark, in run order
# (all twenty marks; 0 where a stage waits on no time limit).
STAGES = [
    # Table reads only.
    ("adapters+pnp+routes", 0),
    # The "internet reachability" pool echoes the two public resolvers side
    # by side.
    ("egress+reachability", max(ECHO, ECHO)),
    # Registry and process list only.
    ("proxy-registry", 0),
    # Three snapshots, two pauses between them.
    ("tcp-snapshots", 2 * SNAPSHOT_PAUSE),
    # The SOCKS5 and HTTP CONNECT greetings go to local listeners, which
    # answer or refuse at once.
    ("listener-discovery", 0),
    # Service and driver lists only.
    ("services", 0),
    # Joins the route-source thread, started before the first stage and run
    # beside the stages up to "services": the mark comes no earlier than the
    # thread's connect limit after the first mark (filled in below).
    ("route-source-probe", None),
    # Computation only.
    ("adapter-assessments", 0),
    ("intercept-score", 0),
    # No proxy core runs, so no controller is asked.
    ("core-infos", 0),
    # Computation only.
    ("phys-candidates", 0),
    ("phys-gw", 0),
    # The "gateway reachability" pool echoes every default-route gateway side
    # by side.
    ("gw-probes", ECHO),
    # The "Kep reachability" pool (four echoes side by side), then the "Kep
    # probes" pool (five probes side by side; the API host's connect follows
    # its failed HTTP request on the same worker).
    ("kep-facts", ECHO + max(PORTAL_PAGE, USER_INFO, DNS_PROBE, DNS_PROBE, API_HTTP + API_CONNECT)),
    # The netsh call for the wireless text (no time limit).
    ("collect", 0),
    ("prewarm-ping-start", 0),
    # The "ping cache" pool echoes the gateways and the six fixed targets
    # side by side.
    ("prewarm-ping", ECHO),
    # The "DNS cache" pool asks every resolver side by side.
    ("prewarm-done", DNS_PREWARM),
    # Every target the graph shows was prewarmed, so nothing misses.
    ("graph-build", 0),
    # The LAN gateway is the default route's gateway, prewarmed.
    ("render-doc", 0),
]


def stage_bounds():
    """(mark, least ms) for every mark in run order."""
    bounds = []
    elapsed = 0
    for mark, least in STAGES:
        if least is None:  # the route-source join
            least = max(0, ROUTE_SOURCE - elapsed)
        bounds.append((mark, least))
        elapsed += least
    return bounds


def least_run_time_ms():
    return sum(least for _, least in stage_bounds())


def main(argv):
    if argv[1:] == ["--stages"]:
        for mark, least in stage_bounds():
            print(f"{mark} {least}")
        print(f"total {least_run_time_ms()}")
    elif argv[1:]:
        print("usage: least_run_time.py [--stages]", file=sys.stderr)
        return 2
    else:
        print(least_run_time_ms())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
