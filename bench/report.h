// How the end-to-end harnesses report: the programs and the baseline took turns, run by run;
// for each metric a line per subject with its median and the middle half of its runs, and for
// each program the ratio of its median to the baseline's, with the middle half of the ratios run
// by run, and from the second program on the same against the first. As a table, or (json) as
// one object for machines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

// What one run of a subject gives.
struct Sample {
  double ready_ms = 0, first_ms = 0, press_ms = 0, peak_kib = 0, gone_ms = 0, close_ms = 0;
  std::map<std::string, long> mappings;  // the resident set by mapping, at the peak
};

struct Metric {
  const char* key;
  const char* name;
  const char* unit;
  double goal;  // the highest acceptable ratio program / baseline; 0 for none
  double Sample::*field;
};

// What both harnesses report, held to a user's desktop goals; only the caption's differs between
// the window systems.
inline std::vector<Metric> Metrics(double caption_goal) {
  return {{"ready_ms", "caption final", "ms", caption_goal, &Sample::ready_ms},
          {"first_ms", "first caption", "ms", 0, &Sample::first_ms},
          {"press_ms", "press to picture", "ms", 1.2, &Sample::press_ms},
          {"peak_kib", "peak memory (VmHWM)", "KiB", 2.0, &Sample::peak_kib},
          {"gone_ms", "close to window gone", "ms", 0, &Sample::gone_ms},
          {"close_ms", "close to exit", "ms", 1.5, &Sample::close_ms}};
}

// The median and the middle half of some values.
struct Spread {
  explicit Spread(const std::vector<double>& v)
      : median(Quantile(v, 0.5)), low(Quantile(v, 0.25)), high(Quantile(v, 0.75)) {}
  double median, low, high;
};

// runs[s][run]: subject s (the programs, then the baseline last), one run.
using Runs = std::vector<std::vector<Sample>>;

// Prints each metric's medians, spreads and ratios as a table, or with json as one object, to
// which more_json (", \"key\": value...") adds the harness's own fields.
inline void Report(const std::vector<std::string>& programs, const std::vector<Metric>& metrics,
                   const Runs& runs_of, bool json, const std::string& heading,
                   const std::string& more_json = "") {
  // samples[s][m][run]: the values of metric m.
  std::vector<std::vector<std::vector<double>>> samples(runs_of.size());
  for (std::size_t s = 0; s < runs_of.size(); ++s) {
    for (const Metric& metric : metrics) {
      samples[s].emplace_back();
      for (const Sample& sample : runs_of[s]) samples[s].back().push_back(sample.*metric.field);
    }
  }
  const std::size_t last = samples.size() - 1;
  const std::size_t runs = samples[last][0].size();
  // The ratios run by run, which took their turns side by side: subject s to subject to.
  const auto ratios = [&](std::size_t s, std::size_t to, std::size_t m) {
    std::vector<double> v;
    for (std::size_t run = 0; run < runs; ++run) {
      v.push_back(samples[s][m][run] / samples[to][m][run]);
    }
    return v;
  };
  if (json) {
    std::printf("{\"runs\": %zu, \"setting\": \"%s\"", runs, heading.c_str());
    for (std::size_t m = 0; m < metrics.size(); ++m) {
      std::printf(", \"%s\": {", metrics[m].key);
      const Spread base(samples[last][m]);
      for (std::size_t s = 0; s <= last; ++s) {
        const Spread v(samples[s][m]);
        const std::string name = s == last ? "baseline" : "program" + std::to_string(s + 1);
        std::printf("%s\"%s\": {\"median\": %.3f, \"q1\": %.3f, \"q3\": %.3f", s ? ", " : "",
                    name.c_str(), v.median, v.low, v.high);
        if (s != last) {
          const Spread r(ratios(s, last, m));
          std::printf(", \"ratio\": %.3f, \"ratio_q1\": %.3f, \"ratio_q3\": %.3f",
                      v.median / base.median, r.low, r.high);
          if (metrics[m].goal > 0) {
            std::printf(", \"met\": %s",
                        v.median / base.median <= metrics[m].goal ? "true" : "false");
          }
        }
        std::printf("}");
      }
      std::printf("}");
    }
    std::printf("%s}\n", more_json.c_str());
    return;
  }
  std::printf(
      "%zu runs each, in turns, %s: median [middle half]; ratios of the medians [middle half of "
      "the ratios run by run]\n",
      runs, heading.c_str());
  for (std::size_t m = 0; m < metrics.size(); ++m) {
    const Metric& metric = metrics[m];
    std::printf("\n%s (%s)", metric.name, metric.unit);
    if (metric.goal > 0) std::printf(", goal <= %.1fx the baseline", metric.goal);
    std::printf("\n");
    const Spread base(samples[last][m]);
    const Spread first(samples[0][m]);
    for (std::size_t s = 0; s <= last; ++s) {
      const Spread v(samples[s][m]);
      std::printf("  %-40s %9.2f [%.2f-%.2f]", s == last ? "baseline" : programs[s].c_str(),
                  v.median, v.low, v.high);
      if (s != last) {
        const Spread r(ratios(s, last, m));
        std::printf("  %.2fx [%.2f-%.2f]", v.median / base.median, r.low, r.high);
        if (metric.goal > 0) {
          std::printf(" %s", v.median / base.median <= metric.goal ? "met" : "MISSED");
        }
        if (s > 0) {
          const Spread f(ratios(s, 0, m));
          std::printf("  %.3fx [%.3f-%.3f] of the first", v.median / first.median, f.low, f.high);
        }
      }
      std::printf("\n");
    }
  }
}

// The resident set by mapping of the last run of each subject (the programs, then the
// baseline), in KiB: a line per mapping, the largest in the first program first.
inline void ReportMappings(const std::vector<std::string>& programs, const Runs& runs) {
  std::vector<std::map<std::string, long>> mappings;
  for (const auto& subject : runs) mappings.push_back(subject.back().mappings);
  std::map<std::string, long> first = mappings.front();
  std::vector<std::string> names;
  for (const auto& subject : mappings) {
    for (const auto& [name, kib] : subject) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return first[a] > first[b]; });
  std::printf("\nresident by mapping (KiB), the last run of each:\n  %-34s", "");
  for (std::size_t s = 0; s < mappings.size(); ++s) {
    std::printf(" %10s",
                s + 1 == mappings.size() ? "baseline" : ("#" + std::to_string(s + 1)).c_str());
  }
  std::printf("\n");
  std::vector<long> total(mappings.size());
  for (const std::string& name : names) {
    std::printf("  %-34.34s", name.c_str());
    for (std::size_t s = 0; s < mappings.size(); ++s) {
      const auto it = mappings[s].find(name);
      const long kib = it == mappings[s].end() ? 0 : it->second;
      total[s] += kib;
      std::printf(" %10ld", kib);
    }
    std::printf("\n");
  }
  std::printf("  %-34s", "total");
  for (const long kib : total) std::printf(" %10ld", kib);
  std::printf("\n");
  for (std::size_t s = 0; s + 1 < mappings.size(); ++s) {
    std::printf("  #%zu %s\n", s + 1, programs[s].c_str());
  }
}

}  // namespace bench
