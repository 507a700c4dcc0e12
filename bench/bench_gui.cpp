// Cost of one frame of the dialog frame's modal loop (input, the interface described anew,
// drawing, the server done with it) for a list of 10,000 selectable lines, as the test dialog's
// output grows, against a frame that draws an empty window. Both are measured in the same run,
// frame after frame in turn; the counters give their means, the ratio and the share of the
// 20 ms that the loop allows a frame.
#include <benchmark/benchmark.h>

#include "PGuiFrame.h"

#include "support/XvfbFixture.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class BenchFrame : public PGuiFrame
{
public:
    explicit BenchFrame(std::size_t lines) : m_flags(lines, 0)
    {
        for (std::size_t i = 0; i < lines; ++i)
            m_lines.push_back("COM" + std::to_string(i % 8) + ":4601234567894 line " + std::to_string(i));
    }

    int setupUI() override
    {
        nk_context* ctx = context();
        if (nk_begin(ctx, "bench", nk_rect(0, 0, 800, 600), NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR)) {
            if (!m_lines.empty()) {
                nk_layout_row_static(ctx, 588, 520, 2);
                if (nk_group_begin(ctx, "Group", NK_WINDOW_BORDER | NK_WINDOW_SCROLL_AUTO_HIDE)) {
                    for (std::size_t i = 0; i < m_lines.size(); ++i) {
                        nk_layout_row_static(ctx, 18, 600, 1);
                        nk_selectable_label(ctx, m_lines[i].c_str(), NK_TEXT_LEFT, &m_flags[i]);
                    }
                    nk_group_end(ctx);
                }
            }
        }
        nk_end(ctx);
        return 1;
    }

    // One pass of the modal loop without its pause, until the server has drawn it.
    double frameMs()
    {
        const auto start = std::chrono::steady_clock::now();
        Display* display = static_cast<Display*>(nativeHandle().display);
        beginInput();
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handleEvent(&event);
        }
        endInput();
        onFrame();
        render();
        XSync(display, False);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    std::vector<std::string> m_lines;
    std::vector<int> m_flags;
};

void BM_TenThousandLinesAgainstEmptyFrame(benchmark::State& state)
{
    setenv("LANG", "C.UTF-8", 1);
    xvfb::Server server;
    BenchFrame empty(0);
    BenchFrame list(10000);
    empty.show();
    list.show();
    if (!empty.isCreated() || !list.isCreated()) {
        state.SkipWithError("no window");
        return;
    }
    for (int i = 0; i < 5; ++i) { // the first frames also map the windows and load glyphs
        empty.frameMs();
        list.frameMs();
    }
    double emptyTotal = 0, listTotal = 0, worst = 0;
    for (auto _ : state) {
        emptyTotal += empty.frameMs();
        const double ms = list.frameMs();
        listTotal += ms;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = emptyTotal / n;
    state.counters["list_ms"] = listTotal / n;
    state.counters["list_worst_ms"] = worst;
    state.counters["ratio"] = listTotal / emptyTotal;
    state.counters["of_20ms_budget_pct"] = listTotal / n / 20 * 100;
}

BENCHMARK(BM_TenThousandLinesAgainstEmptyFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
