/*
 * Runs the whole program as one straight sequence over a single set of facts. The graph context is
 * built on those facts, gets its WLAN text and passes through both prewarm calls before the
 * topology is built from it; rendering then takes facts, graph and context together.
 */
#include "driver/run_main.h"

#include <string>

#include "driver/console_summary.h"
#include "driver/progress_decision.h"
#include "driver/report_file.h"
#include "facts/collector.h"
#include "graph/build_topology.h"
#include "graph/graph_types.h"
#include "graph/prewarm.h"
#include "parallel/progress.h"
#include "report/render_report.h"
#include "util/console_io.h"
#include "win/command_runner.h"
#include "win/system.h"

namespace qv {

int run_main() {
  console_init_utf8();
  const bool draw_progress = should_draw_progress();
  progress_init(draw_progress);

  const Facts facts = collect_facts();

  progress_tick("building topology");
  GraphContext context(facts);  // the default GraphLimits
  context.wlan_text = run_netsh("wlan", "show", "interfaces");
  timing_mark("collect");
  timing_mark("prewarm-ping-start");
  prewarm_ping_cache(context);
  timing_mark("prewarm-ping");
  prewarm_dns_cache(context);
  timing_mark("prewarm-done");

  auto [document, display_level] = build_topology(context);
  timing_mark("graph-build");

  progress_tick("rendering report");
  const std::string html = render_html_report(facts, document, display_level, context);
  timing_mark("render-doc");

  // Runs before the first stdout write, so the progress line does not mix with the summary on a
  // shared console.
  progress_clear();
  std::string summary;
  print_console_summary(facts, summary);
  write_stdout(summary);

  std::string result_line;
  const ReportFileResult report = write_report_file(html, result_line);
  write_stdout(result_line);
  open_report(report);
  // Only the file write decides the status; opening the report has no influence on it.
  return report.written ? 0 : 1;
}

}  // namespace qv
