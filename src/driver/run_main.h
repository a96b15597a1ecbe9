// The program's run order.
#pragma once

namespace qv {

// One pass: collect, prewarm, build the graph, render, print the summary,
// write and open the report. Returns the process exit status: 0, or 1 when
// the report file could not be written.
int run_main();

}  // namespace qv
