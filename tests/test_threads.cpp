// Several threads on one frame: the pool hands every index of a piece of
// work out exactly once and returns only when all have run, the --threads
// value is read as the programs take it, and every frame is the same bytes
// whatever the thread count, on the golden run, the demo and the real
// files. A pool that hangs fails the test that hung.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/read_3ds.h"
#include "math/matrix.h"
#include "render/project.h"
#include "render/render_state.h"
#include "render/render_threads.h"
#include "render/scene.h"
#include "tests/golden_scene.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

// The counts the frames are compared at; 0 is the default, chosen frame by frame.
constexpr int thread_counts[] = {1, 2, 3, 7, 16, 0};

// Runs work on a thread of its own. If it has not come back after limit (a
// pool that lost a wake-up or never finished a piece would wait for ever),
// the test fails with what hung and the program ends there, since the hung
// threads cannot be taken back.
template <class Work>
void finishes_within(std::chrono::seconds limit, const char* what, Work work) {
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto watch = std::make_shared<Watch>();
    std::thread worker([watch, &work] {
        work();
        std::lock_guard lock(watch->mutex);
        watch->done = true;
        watch->changed.notify_one();
    });
    std::unique_lock lock(watch->mutex);
    if (!watch->changed.wait_for(lock, limit, [&] { return watch->done; })) {
        ADD_FAILURE() << what << " did not come back within " << limit.count() << " s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    lock.unlock();
    worker.join();
}

const char* way_name(ShareBy way) {
    return way == ShareBy::bands ? "by bands" : way == ShareBy::targets ? "by targets" : "way chosen";
}

// Each setting the frames are drawn under: a thread count, whether even
// the smallest scene is shared among the threads (without that, a scene
// below parallel_face_count stays on one thread), and the way shared
// frames are drawn.
struct Setting {
    int threads;
    bool share_small_scenes;
    ShareBy way = ShareBy::chosen;
};

std::string describe(const Setting& setting) {
    const int threads = setting.threads;
    return "threads " +
           (threads == 0 ? std::string("default (") + std::to_string(render_threads()) + ")" : std::to_string(threads)) +
           (setting.share_small_scenes ? ", every scene shared" : "") + ", " + way_name(setting.way);
}

// Puts the thread count, the one-thread face count and the way shared
// frames are drawn back as they were.
template <class Fixture>
class ThreadsOver : public Fixture {
protected:
    void TearDown() override {
        set_render_threads(0);
        parallel_face_count = default_parallel_face_count;
        share_frames_by = ShareBy::chosen;
        Fixture::TearDown();
    }

    // Every thread count, shared or not, each way (one thread has but one).
    static std::vector<Setting> settings() {
        std::vector<Setting> all;
        for (int threads : thread_counts) {
            for (bool share : {false, true}) {
                for (ShareBy way : {ShareBy::chosen, ShareBy::bands, ShareBy::targets}) {
                    if (threads != 1 || way == ShareBy::chosen) {
                        all.push_back({threads, share, way});
                    }
                }
            }
        }
        return all;
    }
    void use(const Setting& setting) {
        set_render_threads(setting.threads);
        parallel_face_count = setting.share_small_scenes ? 0 : default_parallel_face_count;
        share_frames_by = setting.way;
    }

    const size_t default_parallel_face_count = parallel_face_count;
};
using Threads = ThreadsOver<test::RenderFixture>;

// Every index runs once in every round, and every one has finished when
// the pool returns: some indices take a while, so a pool that returned with
// one still running would be seen. The counts are never freed, so that
// indices a faulty pool still runs after the test has given up write into
// memory that is still theirs.
TEST_F(Threads, EveryIndexOfEveryPieceOfWorkRunsExactlyOnceBeforeThePoolReturns) {
    constexpr int most = 1000;
    static auto* const runs = new std::atomic<int>[most];
    finishes_within(std::chrono::seconds(120), "the pool", [] {
        for (int threads : {1, 2, 3, 7, 16}) {
            set_render_threads(threads);
            for (int count : {0, 1, 2, 5, 64, most}) {
                for (int i = 0; i < most; ++i) {
                    runs[i] = 0;
                }
                for (int round = 1; round <= 20; ++round) {
                    run_on_render_threads(
                        count,
                        [](void*, int index) {
                            if (index % 7 == 3) {
                                std::this_thread::sleep_for(std::chrono::microseconds(50));
                            }
                            runs[index].fetch_add(1);
                        },
                        nullptr);
                    for (int i = 0; i < count; ++i) {
                        ASSERT_EQ(runs[i].load(), round)
                            << threads << " threads, index " << i << " of " << count << ", round " << round;
                    }
                }
            }
        }
    });
}

// The pool's own threads take part: with a task that waits for company,
// more than one thread is seen.
TEST_F(Threads, ThePoolsThreadsTakePart) {
    set_render_threads(4);
    std::atomic<int> arrived{0};
    std::vector<std::thread::id> seen(8);
    struct Work {
        std::atomic<int>* arrived;
        std::vector<std::thread::id>* seen;
    } work{&arrived, &seen};
    finishes_within(std::chrono::seconds(120), "the pool", [&] {
        run_on_render_threads(
            8,
            [](void* context, int index) {
                auto& w = *static_cast<Work*>(context);
                (*w.seen)[static_cast<size_t>(index)] = std::this_thread::get_id();
                w.arrived->fetch_add(1);
                // Hold the index until a second one has been taken, or give up.
                for (int spin = 0; spin < 2000000 && w.arrived->load() < 2; ++spin) {
                    std::this_thread::yield();
                }
            },
            &work);
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
}

TEST_F(Threads, TheThreadsOptionTakesAWholeNumberUpToTheLimit) {
    const int cores = usable_cores();
    const struct {
        const char* value;
        int threads;  // in force afterwards; 0: refused
    } cases[] = {
        {"1", 1}, {"4", 4}, {"16", 16}, {"256", 256}, {"0", cores},
        {"257", 0}, {"-1", 0}, {"", 0}, {"four", 0}, {"3x", 0}, {" 3", 0}, {"99999999999", 0},
    };
    for (const auto& c : cases) {
        set_render_threads(5);
        const auto message = set_render_threads_option(c.value);
        if (c.threads == 0) {
            ASSERT_TRUE(message) << c.value;
            EXPECT_NE(message->find("--threads takes a whole number"), std::string::npos) << *message;
            EXPECT_NE(message->find(std::string("'") + c.value + "'"), std::string::npos) << *message;
            EXPECT_EQ(render_threads(), 5) << c.value;
        } else {
            EXPECT_FALSE(message) << c.value;
            EXPECT_EQ(render_threads(), c.threads) << c.value;
            EXPECT_EQ(render_threads_chosen(), std::string_view(c.value) == "0") << c.value;
        }
    }
}

// The chooser on fed timings: runs of frames (2,000 frames of 10,000 faces,
// or a short run of long frames) whose time a face at each count comes from
// a model of the machine, with a spread of +-15 % from frame to frame. Over
// the frames from `from` on, the frames drawn at the chooser's counts take
// at most `slack` times what the best single count would have; at the end
// the count is `settles` (0: any). On a machine whose threads are slow to
// wake, a change of count costs its first frame.
double idle(int n, int) { return 30.0 / n + 0.05 * n; }          // every thread helps
double busy(int n, int) { return 30.0 * (1.0 + 0.25 * (n - 1)); }  // every other thread only loses
double busy_preempted(int n, int) { return n == 1 ? 30.0 : 30.0 * 40; }  // a helper waits for a time slice
// The same time slice, 12 ms, over a frame of a million faces.
double busy_preempted_long(int n, int) { return n == 1 ? 30.0 : 30.0 + 12.0; }
// More threads are now and then faster and mostly far slower (helpers
// held up for time slices): a try can win on a lucky frame.
double busy_lucky(int n, int frame) {
    return n == 1 ? 30.0 : (static_cast<uint32_t>(frame) * 2654435761u) >> 30 == 0 ? 15.0 : 90.0;
}
// Short frames on a busy machine: now and then a frame waits 300 µs for a
// thread the machine took away, more often the more threads take part, so
// more threads win most single frames and lose on the whole.
double busy_stalls(int n, int frame) {
    const double stall_chance = std::min(1.0, 0.05 + 0.15 * (n - 1));
    const bool stalled = ((static_cast<uint32_t>(frame) * 2654435761u) >> 8) % 1000 < stall_chance * 1000;
    return 6.0 / std::sqrt(n) + (stalled ? 30.0 : 0.0);
}
double middle(int n, int) { return 30.0 / n + 2.0 * n; }          // best at 4 of 15
double loaded_later(int n, int frame) { return frame < 1000 ? idle(n, frame) : busy(n, frame); }
double idle_later(int n, int frame) { return frame < 1000 ? busy(n, frame) : idle(n, frame); }

// A run of frames of faces faces fed to a chooser for up to most threads,
// each frame's time a face per_face(count, frame) with a spread of +-15 %
// from frame to frame (and waking more for a frame drawn at another count
// than the one before). Sums, over the frames from `from` on, the time the
// chooser's counts took and the time each single count would have.
struct ChooserRun {
    ThreadChooser chooser;
    double taken = 0;
    std::vector<double> fixed;  // index: the count
    int most_drawn = 1;         // the most threads any frame was drawn with
};

ChooserRun run_chooser(int most, double (*per_face)(int, int), int frames, int64_t faces, int from = 0,
                       double waking = 0) {
    ChooserRun run{make_thread_chooser(most), 0, std::vector<double>(static_cast<size_t>(most) + 1, 0.0), 1};
    uint32_t noise = 12345;
    int before = 1;
    for (int frame = 0; frame < frames; ++frame) {
        noise = noise * 1664525u + 1013904223u;
        const double spread = 0.85 + 0.3 * (noise >> 8) / double(1 << 24);
        const int n = chooser_count(run.chooser);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, most);
        run.most_drawn = std::max(run.most_drawn, n);
        const double ns =
            (per_face(n, frame) * spread + (n != before ? waking : 0.0)) * static_cast<double>(faces);
        before = n;
        if (frame >= from) {
            run.taken += ns;
            for (int k = 1; k <= most; ++k) {
                run.fixed[static_cast<size_t>(k)] += per_face(k, frame) * spread * static_cast<double>(faces);
            }
        }
        choose_thread_count(run.chooser, static_cast<int64_t>(ns), faces);
    }
    return run;
}

TEST(ThreadChooser, PicksTheFastestCountFromFedTimingsAndLosesLittleTrying) {
    const struct {
        const char* machine;
        int most;
        double (*per_face)(int threads, int frame);
        int from;
        double slack;
        int settles;
        double waking = 0;  // ns a face more for a frame drawn at another count than the one before
        int frames = 2000;
        int64_t faces = 10000;
    } cases[] = {
        {"idle, 15 cores", 15, idle, 100, 1.02, 15},
        {"idle, 6 cores", 6, idle, 100, 1.02, 6},
        {"idle, threads slow to wake", 15, idle, 100, 1.02, 15, 10.0},
        {"every core busy", 15, busy, 0, 1.03, 1},
        {"busy, a helper held up a time slice", 15, busy_preempted, 0, 1.03, 1},
        {"busy, more threads mostly far slower", 15, busy_lucky, 0, 1.05, 1},
        {"best in the middle", 15, middle, 100, 1.05, 4},
        {"busy, more threads win most frames and stall more often", 15, busy_stalls, 0, 1.05, 1},
        {"load comes", 15, loaded_later, 1100, 1.03, 1},
        {"load goes", 15, idle_later, 1100, 1.02, 15},
        {"one core", 1, busy, 0, 1.0, 1},
        // A run of 40 frames of a million faces: a lost try must not cost
        // more than a few percent of so few frames, and climbing to every
        // core must not take most of them (the first frame alone, on one
        // thread, takes eleven of the best count's).
        {"40 long frames, every core busy", 15, busy, 0, 1.05, 1, 0, 40, 1000000},
        {"40 long frames, a thread held up", 15, busy_preempted_long, 0, 1.05, 1, 0, 40, 1000000},
        {"40 long frames, more threads mostly far slower", 15, busy_lucky, 0, 1.05, 1, 0, 40, 1000000},
        {"40 long frames, idle", 15, idle, 0, 1.6, 15, 0, 40, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_EQ(chooser_count(make_thread_chooser(c.most)), 1) << "the first frame is drawn on one thread";
        const ChooserRun run = run_chooser(c.most, c.per_face, c.frames, c.faces, c.from, c.waking);
        const double best = *std::min_element(run.fixed.begin() + 1, run.fixed.end());
        EXPECT_LE(run.taken, c.slack * best) << "against the best single count: " << run.taken / best;
        if (c.settles != 0) {
            EXPECT_EQ(run.chooser.count[run.chooser.settled], c.settles);
        }
    }
}

// Machines as the benchmarks find them, ns a face on a scene of small
// faces: free cores, where 15 threads take about a third of one thread's
// time; every core busy, where each thread beside the first only slows the
// frame, a third more at two threads.
double measured_idle(int n, int) { return 12.0 * (0.3 + 0.7 / n); }
double measured_busy(int n, int) { return n == 1 ? 12.0 : 12.0 * (1.2 + 0.07 * n); }

// Short runs and long ones, as the programs draw them: with every core
// busy the default never takes more than 1.05 times one thread's time, at
// any length of run and size of frame; with free cores 30 frames of a
// million faces take at most half one thread's time; and frames as small
// as the demo's (1,000 faces, 40 µs) are never shared, however much more
// threads would seem to gain.
TEST(ThreadChooser, NeverLosesToOneThreadAndClimbsWithinAShortRun) {
    const int runs[] = {1, 10, 30, 100, 300};
    const int64_t sizes[] = {100000, 1000000};
    const struct {
        const char* machine;
        double (*per_face)(int threads, int frame);
    } machines[] = {{"every core busy, as measured", measured_busy}, {"every core busy", busy}};
    for (const auto& m : machines) {
        for (const int64_t faces : sizes) {
            for (const int frames : runs) {
                SCOPED_TRACE(testing::Message()
                             << m.machine << ", " << faces << " faces, " << frames << " frames");
                const ChooserRun run = run_chooser(15, m.per_face, frames, faces);
                EXPECT_LE(run.taken, 1.05 * run.fixed[1])
                    << "against one thread: " << run.taken / run.fixed[1];
            }
        }
    }
    {
        SCOPED_TRACE("30 frames of a million faces, free cores");
        const ChooserRun run = run_chooser(15, measured_idle, 30, 1000000);
        EXPECT_LE(run.taken, 0.5 * run.fixed[1]) << "against one thread: " << run.taken / run.fixed[1];
        EXPECT_GE(run.chooser.count[run.chooser.settled], 8);
    }
    for (const int frames : runs) {
        SCOPED_TRACE(testing::Message() << "the demo, " << frames << " frames");
        const ChooserRun run = run_chooser(
            15, [](int n, int) { return 40.0 * (0.5 + 0.5 / n); }, frames, 1000);
        EXPECT_EQ(run.most_drawn, 1);
    }
}

// The threads of this process, as the system lists them.
int threads_of_this_process() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

// A command that draws nothing starts no thread, nor does a single frame at
// the default count (drawn on one thread, shared even though small), nor a
// long run of frames too short to share, while a run long enough for the
// chooser to try two threads (its frames taken as worth sharing) starts
// some. Each
// command runs in a process of its own, started afresh, so no earlier
// test's pool threads are there already.
TEST_F(Threads, OnlyAFrameDrawnOnSeveralThreadsStartsAThread) {
    if (usable_cores() < 2) {
        GTEST_SKIP() << "one usable core: every frame is drawn on one thread";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
    const std::string folder = dir.path.string();
    const std::string raw = (dir.path / "frames.raw").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool starts;
        double least_frame_ns = 0;  // least_frame_to_share_ns
    } cases[] = {
        {"check", {"check", folder}, false},
        {"dump", {"dump", (dir.path / "zembrolt.3ds").string()}, false},
        {"demo", {"demo", (dir.path / "again").string()}, false},
        {"render, one frame", {"render", folder, "--passes", "1", "--raw", raw}, false},
        {"render, 200 frames", {"render", folder, "--passes", "200", "--raw", raw}, true},
        {"render, 200 frames too short to share",
         {"render", folder, "--passes", "200", "--raw", raw},
         false,
         1e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                parallel_face_count = 0;
                least_frame_to_share_ns = c.least_frame_ns;
                const int before = threads_of_this_process();
                const int status = test::run_tool_output(c.args).status;
                std::_Exit(status == 0 ? 10 + threads_of_this_process() - before : 1);
            },
            [&c](int status) {
                return WIFEXITED(status) && (c.starts ? WEXITSTATUS(status) > 10 : WEXITSTATUS(status) == 10);
            },
            "");
    }
}

// The golden run's 600 frames hash to the golden hash under every setting.
TEST_F(Threads, GoldenRunIsTheSameBytesOnEveryThreadCount) {
    for (const Setting& setting : settings()) {
        const std::string name = describe(setting);
        SCOPED_TRACE(name);
        use(setting);
        test::GoldenRun run;
        finishes_within(std::chrono::seconds(240), "the golden run", [&] { run = test::run_golden_loop(); });
        EXPECT_GT(run.frames_with_character, 450u);
        test::check_golden_run(run.frames, run.dac, ("threads " + name).c_str());
    }
}

// The demo character through mode13-tool render with the view turning,
// coming close enough for faces to be cut by the screen's edges and the
// near limit, and backing away.
TEST_F(Threads, DemoIsTheSameBytesOnEveryThreadCount) {
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
    test::write_text(dir.path / "keys.txt",
                     "1: 4b\n20: 48\n40: c8 0d\n75: 8d 50\n90: d0 cb 4d 0c\n110: 8c\n");
    std::vector<uint8_t> want;
    for (const Setting& setting : settings()) {
        SCOPED_TRACE(describe(setting));
        use(setting);
        const auto raw = dir.path / "frames.raw";
        int status = -1;
        finishes_within(std::chrono::seconds(240), "mode13-tool render", [&] {
            status = test::run_tool({"render", dir.path.string(), "--passes", "120", "--keys",
                                     (dir.path / "keys.txt").string(), "--raw", raw.string()});
        });
        ASSERT_EQ(status, 0);
        const std::vector<uint8_t> frames = test::read_file(raw);
        ASSERT_EQ(frames.size(), 120u * 64000u);
        if (want.empty()) {
            want = frames;
            continue;
        }
        ASSERT_TRUE(test::same_frames(frames, want));
    }
}

// The default count changes between frames as the chooser tries counts
// (the first frames are drawn on one thread, then two are tried, the
// character's frames taken as worth sharing): each
// frame and its depths are still the bytes one thread draws, frame for
// frame, with the depths and the bias carried from one frame to the next.
TEST_F(Threads, FramesAreTheOneThreadBytesWhileTheDefaultCountChanges) {
    Scene scene = test::make_character();
    parallel_face_count = 0;
    const auto run = [&](std::vector<int>* counts) {
        clear_depth_buffer();
        depth_bias = 0;
        std::vector<std::vector<uint8_t>> frames;
        for (int pass = 0; pass < 60; ++pass) {
            if (counts != nullptr) {
                counts->push_back(threads_for_frame());
            }
            draw_scene(250 + 40 * (pass % 9), 90 - 3 * pass, 11 * pass, 0, 1 + pass % 36, scene.get(),
                       draw_mode_textured);
            frames.push_back(frame_buffer);
            frames.push_back(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(depth_buffer.data()),
                                                  reinterpret_cast<const uint8_t*>(depth_buffer.data() +
                                                                                   depth_buffer.size())));
            advance_depth_bias();
        }
        return frames;
    };
    set_render_threads(1);
    const auto want = run(nullptr);
    const double least_frame_ns = least_frame_to_share_ns;
    least_frame_to_share_ns = 0;
    set_render_threads(0);
    std::vector<int> counts;
    std::vector<std::vector<uint8_t>> got;
    finishes_within(std::chrono::seconds(240), "draw_scene", [&] { got = run(&counts); });
    least_frame_to_share_ns = least_frame_ns;
    if (usable_cores() > 1) {
        ASSERT_GE(counts.size(), 2u);
        EXPECT_EQ(counts[0], 1);
        EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [](int n) { return n > 1; }))
            << "the chooser tried more threads";
    }
    for (size_t f = 0; f < want.size(); ++f) {
        ASSERT_TRUE(got[f] == want[f]) << (f % 2 ? "depths" : "frame") << " of pass " << f / 2 + 1 << ", drawn on "
                                   << counts[f / 2] << " threads";
    }
}

// Every real mesh file, placed so that it fills the view, from afar, from
// near and from so near that its faces are far larger than the screen:
// frames and depths the same on every setting as on one thread.
TEST_F(Threads, RealFilesAreTheSameBytesOnEveryThreadCount) {
    const auto fixtures = test::real_fixtures();
    if (fixtures.empty()) {
        GTEST_SKIP() << "MODE13_REAL_FIXTURES is not set";
    }
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(fixtures / "3ds")) {
        if (item.path().extension() != ".3ds") {
            continue;
        }
        SCOPED_TRACE(item.path().filename().string());
        Scene scene;
        const auto error = read_3ds_mesh(item.path(), scene);
        ASSERT_FALSE(error) << format_fault(*error);
        ++files;
        // The file's own placement is replaced by one that centres the
        // whole mesh and scales its largest extent to 600 units.
        float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::max()};
        float hi[3] = {-lo[0], -lo[1], -lo[2]};
        for (const MeshObject* o = scene.get(); o; o = o->next.get()) {
            for (const Vertex& v : o->vertices) {
                const float p[3] = {v.x, v.y, v.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
        }
        const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-3f});
        const float scale = 600.0f / extent;
        Matrix place;
        matrix_identity(place);
        for (int k : {0, 4, 8}) {
            place.m[k] = scale;
        }
        for (int k = 0; k < 3; ++k) {
            place.m[9 + k] = -(lo[k] + hi[k]) / 2 * scale;
        }
        for (MeshObject* o = scene.get(); o; o = o->next.get()) {
            o->matrices.assign(30, place);
        }

        const struct {
            int32_t distance, pitch, yaw;
        } views[] = {{1200, 90, 0}, {900, 30, 140}, {400, -60, 75}, {120, 90, 200}, {60, 10, 300}};
        std::vector<std::vector<uint8_t>> want_frames;
        std::vector<std::vector<float>> want_depths;
        for (const Setting& setting : settings()) {
            SCOPED_TRACE(describe(setting));
            use(setting);
            for (size_t v = 0; v < std::size(views); ++v) {
                clear_depth_buffer();
                depth_bias = static_cast<int32_t>(v * 50);
                finishes_within(std::chrono::seconds(240), "draw_scene", [&] {
                    draw_scene(views[v].distance, views[v].pitch, views[v].yaw, 0, 1, scene.get(), draw_mode_textured);
                });
                if (want_frames.size() < std::size(views)) {
                    want_frames.push_back(frame_buffer);
                    want_depths.push_back(depth_buffer);
                    continue;
                }
                ASSERT_TRUE(test::same_frames(frame_buffer, want_frames[v])) << "view " << v;
                ASSERT_EQ(depth_buffer, want_depths[v]) << "view " << v;
            }
        }
        size_t drawn = 0;
        for (const auto& frame : want_frames) {
            drawn += frame != picture_pixels;
        }
        EXPECT_GE(drawn, 3u) << "most views show the mesh";
    }
    EXPECT_GE(files, 8);
}

// Layers of grids of faces over the whole screen and past its edges: fine
// ones of faces of two rows, coarse ones of faces of many rows. Each third
// layer lies at the same depth, a little offset, so that faces of
// different slices meet at equal depths, where the face drawn first must
// stay. With half, only the first layer is drawn, each of its squares
// with one of its two faces, leaving holes where whole layers drew before.
// A vertex at depth 159 n lands where one at 159 does when its X and Y are
// n times as large.
struct Layers {
    std::vector<std::unique_ptr<MeshObject>> objects;
    std::vector<DrawItem> items;
    size_t faces = 0;
};

Layers make_layers(float shift, bool half) {
    Layers layers;
    const int spacings[] = {2, 3, 2, 5, 13, 2, 3, 7};
    Matrix place;
    matrix_identity(place);
    place.m[9] = shift;
    const int count = half ? 1 : static_cast<int>(std::size(spacings));
    for (int layer = 0; layer < count; ++layer) {
        const int spacing = spacings[layer];
        const float n = 1.0f + 0.5f * static_cast<float>(layer % 3);
        const int x0 = -7 + layer % 3, y0 = -5 + layer % 2;
        const int wide = (337 - x0) / spacing, high = (211 - y0) / spacing;
        std::vector<Vertex> vertices;
        for (int j = 0; j <= high; ++j) {
            for (int i = 0; i <= wide; ++i) {
                vertices.push_back({static_cast<float>(x0 + spacing * i - 160) * n,
                                    static_cast<float>(y0 + spacing * j - 100) * n, 159.0f * n});
            }
        }
        std::vector<Face> faces;
        for (int j = 0; j < high; ++j) {
            for (int i = 0; i < wide; ++i) {
                const auto a = static_cast<int16_t>(j * (wide + 1) + i);
                const auto right = static_cast<int16_t>(a + 1), below = static_cast<int16_t>(a + wide + 1);
                const auto diagonal = static_cast<int16_t>(below + 1);
                // Both counter-clockwise on the screen.
                faces.push_back({a, below, diagonal});
                if (!half) {
                    faces.push_back({a, diagonal, right});
                }
            }
        }
        auto object = std::make_unique<MeshObject>();
        layers.faces += faces.size();
        test::fill_object(*object, "layer", std::move(vertices), std::move(faces));
        layers.items.push_back(DrawItem{object.get(), place});
        layers.objects.push_back(std::move(object));
    }
    return layers;
}

class SharedFramesEveryForm : public ThreadsOver<test::UnderVectorForm> {};

// Layers of faces over every pixel, drawn both ways on several counts, are
// the bytes one thread draws, under each vector form. The frames follow
// one another as a run's do, the depths kept, with the bias going up (what
// earlier frames left in the threads' own targets must count as nothing
// drawn, also over depths cleared since), staying (a second draw in one
// frame), going down and coming round to 0 (where those targets must be
// cleared first).
TEST_P(SharedFramesEveryForm, LayersOfFacesAreTheOneThreadBytesByBandsAndByTargets) {
    const struct {
        int32_t bias;
        bool clear;
        float shift;
        bool half = false;
    } steps[] = {{5, false, 0.0f}, {6, false, 40.0f}, {6, false, -90.0f}, {6, true, 15.0f}, {7, true, 15.0f, true},
                 {3, true, 20.0f}, {200, false, 0.0f}, {0, true, -30.0f}};
    const auto run = [&](int threads, ShareBy way) {
        set_render_threads(threads);
        share_frames_by = way;
        fresh_frame();
        std::vector<std::pair<std::vector<uint8_t>, std::vector<float>>> frames;
        for (const auto& step : steps) {
            const Layers layers = make_layers(step.shift, step.half);
            if (step.clear) {
                fresh_frame();
            }
            depth_bias = step.bias;
            draw_mesh_objects(layers.items);
            frames.emplace_back(frame_buffer, depth_buffer);
        }
        return frames;
    };
    const auto want = run(1, ShareBy::chosen);
    for (const int threads : {2, 3, 7, 16}) {
        for (const ShareBy way : {ShareBy::bands, ShareBy::targets}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << way_name(way));
            std::vector<std::pair<std::vector<uint8_t>, std::vector<float>>> got;
            finishes_within(std::chrono::seconds(240), "draw_mesh_objects", [&] { got = run(threads, way); });
            for (size_t f = 0; f < std::size(steps); ++f) {
                ASSERT_TRUE(test::same_frames(got[f].first, want[f].first)) << "frame of step " << f;
                ASSERT_TRUE(test::same_frames(got[f].second, want[f].second)) << "depths of step " << f;
            }
        }
    }
    // The layers reach every pixel but column 319.
    size_t drawn = 0;
    for (float d : want[0].second) {
        drawn += d != 0.0f;
    }
    EXPECT_EQ(drawn, size_t{screen_height} * (screen_width - 1));
}

INSTANTIATE_TEST_SUITE_P(VectorForms, SharedFramesEveryForm, test::every_vector_form, test::vector_form_test_name);

// A frame's face slices, timed, decide how many targets the next frame
// takes: even phases keep one target a thread, a phase in which a thread
// waited (for a core, or for a slice far longer than the rest) takes more.
TEST(SliceTimes, EvenOnlyWhenThePhaseKeptItsThreadsAboutEquallyBusy) {
    struct Case {
        const char* what;
        int64_t phase_ns;
        int threads;
        std::vector<int64_t> slice_ns;
        bool even;
    };
    const std::vector<Case> cases = {
        {"one slice a thread, all alike", 1100, 4, {1000, 1000, 1000, 1000}, true},
        {"one slice a thread, one waited for its core", 2000, 4, {1000, 1000, 1000, 1000}, false},
        {"at the bar of 1.25", 1250, 4, {1000, 1000, 1000, 1000}, true},
        {"just over it", 1260, 4, {1000, 1000, 1000, 1000}, false},
        {"one slice far longer than the rest", 3000, 3, {3000, 500, 500}, false},
        {"three slices a thread, at the lower bar of 1.2", 3600, 2, {1000, 1000, 1000, 1000, 1000, 1000}, true},
        {"three slices a thread, over it (under the other bar)", 3700, 2, {1000, 1000, 1000, 1000, 1000, 1000}, false},
        {"one slice alone", 5000, 1, {5000}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slice_times_even(c.phase_ns, c.threads, c.slice_ns), c.even) << c.what;
    }
}

// The way of a shared frame follows from what the frame before measured:
// targets once its kept faces outweigh a target for each thread (or for
// each 256 faces, where fewer), bands below that; by targets as many
// slices as the kept faces outweigh, within a thread's share and the
// frame's faces. A choice turned round (bands for many faces on few
// pixels) or a bound slipped by one fails here.
TEST(FrameWays, TargetsOnlyWhereTheKeptFacesOutweighTheTargets) {
    struct Case {
        const char* what;
        ShareBy asked;
        size_t faces;
        int threads;
        WayMeasures before;
        FrameWay want;
    };
    const std::vector<Case> cases = {
        {"many faces on few pixels, even: one a thread", ShareBy::chosen, 100000, 4, {18.8, true}, {true, 4}},
        {"the same, uneven: up to three a thread", ShareBy::chosen, 100000, 4, {18.8, false}, {true, 12}},
        {"a few more than a target a thread, uneven", ShareBy::chosen, 100000, 4, {5.5, false}, {true, 6}},
        {"kept faces worth exactly a target a thread", ShareBy::chosen, 100000, 4, {3.0, true}, {true, 4}},
        {"just short of it: bands, a few a thread", ShareBy::chosen, 100000, 4, {2.9, true}, {false, 8}},
        {"few faces over the whole screen", ShareBy::chosen, 2000, 4, {0.38, false}, {false, 7}},
        {"nothing measured", ShareBy::chosen, 100000, 4, {0.0, false}, {false, 8}},
        // Before any shared frame: targets where the faces the bands would
        // keep need more memory than a target for each thread beside the
        // first, bands where they need less.
        {"first frame, many faces: a target a thread",
         ShareBy::chosen,
         100000,
         4,
         {0.0, false, true},
         {true, 4}},
        {"first frame, few faces: bands", ShareBy::chosen, 20000, 4, {0.0, false, true}, {false, 8}},
        {"first frame, as many faces as 15 targets hold",
         ShareBy::chosen,
         15 * screen_size * 5 / kept_face_bytes,
         16,
         {0.0, false, true},
         {false, 32}},
        {"first frame, one face more",
         ShareBy::chosen,
         15 * screen_size * 5 / kept_face_bytes + 1,
         16,
         {0.0, false, true},
         {true, 16}},
        {"first frame, bands asked for", ShareBy::bands, 100000, 4, {0.0, false, true}, {false, 8}},
        {"a small frame: a target for each 256 faces", ShareBy::chosen, 600, 8, {1.0, false}, {true, 2}},
        {"no more than 64 targets", ShareBy::chosen, 1000000, 30, {200.0, false}, {true, 64}},
        {"bands asked for, however many faces", ShareBy::bands, 100000, 4, {50.0, true}, {false, 8}},
        {"targets asked for with nothing measured", ShareBy::targets, 100000, 4, {0.0, false}, {true, 4}},
    };
    for (const Case& c : cases) {
        const FrameWay got = choose_frame_way(c.asked, c.faces, c.threads, c.before);
        EXPECT_EQ(got.by_targets, c.want.by_targets) << c.what;
        EXPECT_EQ(got.face_slices, c.want.face_slices) << c.what;
    }
    // Twelve pixels of a target weigh as much as a kept face.
    EXPECT_EQ(kept_faces_in_targets(1000, 12000.0), 1.0);
    EXPECT_EQ(kept_faces_in_targets(100000, 63680.0), 1200000.0 / 63680.0);
}

}  // namespace
}  // namespace mode13
