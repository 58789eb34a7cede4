// The request counting of a server trace: which lines are requests, to which process a thread
// belongs, and where a phase begins and ends.
#include <gtest/gtest.h>

#include <string>

#include "bench/ServerTrace.h"

using startup_bench::PhaseRequests;
using startup_bench::ServerTrace;

namespace {

// A host process 0020 (first thread 0024) that creates a thread 0030 of its own and starts a
// child process 0040 whose first thread gets the id 0044; the child's requests are not the host's.
const char kTrace[] = R"(wineserver: starting (pid=5772)
0024: init_first_thread( unix_pid=6028, unix_tid=6028, debug_level=0, reply_fd=7, wait_fd=9 )
0024: init_first_thread() = 0 { pid=0020, tid=0024, server_start=1dd94cc5a54d3c4 (-0.9618200), session_id=00000001 }
0024: open_key( parent=0000, access=00020019, attributes=00000040, name=L"\\Registry\\Machine\\Software" )
0024: open_key() = 0 { hkey=0004 }
0024: open_event( access=00100000, attributes=00000000, rootdir=0010, name=L"kiv2host-phase-load" )
0024: open_event() = OBJECT_NAME_NOT_FOUND { handle=0000 }
0024: open_key( parent=0000, access=00020019, attributes=00000040, name=L"\\Registry\\Machine\\Software\\Quorvex" )
0024: open_key() = OBJECT_NAME_NOT_FOUND { hkey=0000 }
0024: get_key_value( hkey=0004, name=L"Log\"Level" )
0024: get_key_value() = OBJECT_NAME_NOT_FOUND { type=-1, total=0, data={} }
0024: *fd* 0004 -> 5
0024: open_event( access=00100000, attributes=00000000, rootdir=0010, name=L"kiv2host-phase-load-end" )
0024: close_handle( handle=0004 )
0024: open_event( access=00100000, attributes=00000000, rootdir=0010, name=L"kiv2host-phase-run" )
0024: new_thread( process=ffffffff, access=001fffff, flags=00000000, request_fd=-1, objattr={} )
0024: new_thread() = 0 { tid=0030, handle=0018 }
0024: new_thread( process=0014, access=001fffff, flags=00000001, request_fd=-1, objattr={} )
0024: new_thread() = 0 { tid=0044, handle=001c }
0030: init_thread( unix_tid=6090, reply_fd=12, wait_fd=14, teb=67fd0000, entry=368454420 )
0030: init_thread() = 0 { suspend=0 }
0044: init_first_thread( unix_pid=6100, unix_tid=6100, debug_level=0, reply_fd=7, wait_fd=9 )
0044: init_first_thread() = 0 { pid=0040, tid=0044, session_id=00000001 }
0044: open_key( parent=0000, access=00020019, attributes=00000040, name=L"\\Registry\\Machine\\Other" )
0030: select( flags=2, cookie=0badc0de, timeout=infinite, size=12, prev_apc=0000 )
0024: open_event( access=00100000, attributes=00000000, rootdir=0010, name=L"kiv2host-phase-run-end" )
0030: close_handle( handle=0018 )
0024: open_event( access=00100000, attributes=00000000, rootdir=0010, name=L"kiv2host-phase-export" )
0024: get_process_info( handle=ffffffff )
)";

}  // namespace

TEST(ServerTrace, CountsTheRequestsOfEachMarkedPhaseOfOneProcess) {
    ServerTrace trace;
    trace.AddText(kTrace);
    // The trace writes ids in hexadecimal, so pid=0020 is 0x20 here.
    const std::vector<PhaseRequests> phases = trace.Phases(0x20);
    // Phases come back in the order their marks appear in the trace: load, run, export. The checks
    // below index them by that order.
    ASSERT_EQ(phases.size(), 3u);

    // Requests before the first mark and between phases count nowhere; replies, "*fd*" lines and
    // the marks themselves are not requests.
    EXPECT_EQ(phases[0].phase, "load");
    EXPECT_TRUE(phases[0].ended);
    // The two are the open_key for Quorvex and the get_key_value. Both were answered
    // OBJECT_NAME_NOT_FOUND, so a request counts whatever its reply says. The close_handle follows
    // the end mark and stays out.
    EXPECT_EQ(phases[0].total, 2);
    EXPECT_EQ(phases[0].kinds, (std::map<std::string, int>{{"get_key_value", 1}, {"open_key", 1}}));
    // Each key is the request kind, a space and the name exactly as the trace spells it, escapes
    // included. The escaped quote inside Log\"Level must not end the name early.
    EXPECT_EQ(phases[0].objects,
              (std::map<std::string, int>{{"get_key_value Log\\\"Level", 1},
                                          {"open_key \\\\Registry\\\\Machine\\\\Software\\\\Quorvex", 1}}));

    // The thread the host creates in itself counts with it; the child's first thread, although
    // the host created it, does not.
    EXPECT_EQ(phases[1].phase, "run");
    EXPECT_TRUE(phases[1].ended);
    // Thread 0024 sends both new_thread requests, and 0030 sends init_thread and select. The
    // second new_thread counts although it makes the child's thread, because the host asked for
    // it. The close_handle of 0030 comes after 0024 has ended the phase, so the end holds for the
    // whole process and not just for the thread that marked it.
    EXPECT_EQ(phases[1].kinds, (std::map<std::string, int>{{"init_thread", 1}, {"new_thread", 2}, {"select", 1}}));
    EXPECT_EQ(phases[1].total, 4);

    EXPECT_EQ(phases[2].phase, "export");
    // A phase without an end mark is still reported, with the requests seen up to the end of the
    // trace, here the one get_process_info; only the flag tells it apart.
    EXPECT_FALSE(phases[2].ended) << "the trace ends inside the phase";
    EXPECT_EQ(phases[2].total, 1);

    // A process that is in the trace but set no marks and an id that never occurs give the same
    // empty result, so callers cannot tell them apart.
    EXPECT_TRUE(trace.Phases(0x40).empty()) << "the child marked nothing";
    EXPECT_TRUE(trace.Phases(0x99).empty());
}

// Thread 0030 first belongs to process 0020, then its id is handed out for a thread in another
// process. The old ownership has to end at the second new_thread reply: the close of handle 0020
// comes before init_first_thread names process 0050, and it must already not count for the host.
// The close of handle 0024 then belongs to 0050.
TEST(ServerTrace, AThreadIdHandedOutAgainBelongsToItsNewProcess) {
    ServerTrace trace;
    trace.AddText(R"(0024: init_first_thread() = 0 { pid=0020, tid=0024 }
0024: new_thread( process=ffffffff, access=001fffff )
0024: new_thread() = 0 { tid=0030, handle=0018 }
0030: open_event( access=00100000, name=L"kiv2host-phase-run" )
0030: close_handle( handle=0018 )
0024: new_thread( process=0014, access=001fffff )
0024: new_thread() = 0 { tid=0030, handle=001c }
0030: close_handle( handle=0020 )
0030: init_first_thread() = 0 { pid=0050, tid=0030 }
0030: close_handle( handle=0024 )
0024: open_event( access=00100000, name=L"kiv2host-phase-run-end" )
)");
    const std::vector<PhaseRequests> phases = trace.Phases(0x20);
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_EQ(phases[0].total, 2) << "one close of the old thread, the second new_thread; nothing of the child";
    // Thread 0030 set the start mark and 0024 sets the end mark, after 0030 has changed owner.
    EXPECT_TRUE(phases[0].ended) << "any thread of the process may end a phase";
}

// The input also mixes line endings: the first lines end in CRLF, and the last has no newline at
// all yet must still be read, since it carries the end mark.
TEST(ServerTrace, LinesThatAreNotRequestsAreIgnored) {
    ServerTrace trace;
    trace.AddText("0024: init_first_thread() = 0 { pid=0020, tid=0024 }\r\n"
                  "0024: open_event( name=L\"kiv2host-phase-initialize\" )\r\n"
                  "\r\n"
                  "sock_init: shutdown() causes EOF\n"
                  "0024: *wakeup* signaled=0\n"
                  "0024:\n"
                  "zzzz: open_key( name=L\"x\" )\n"
                  "0024: Open_Key( name=L\"x\" )\n"
                  "0024: get_key_value( hkey=0004, name=L\"unterminated )\n"
                  "0024: open_event( name=L\"kiv2host-phase-initialize-end\" )");
    const std::vector<PhaseRequests> phases = trace.Phases(0x20);
    ASSERT_EQ(phases.size(), 1u);
    EXPECT_TRUE(phases[0].ended);
    // Between the marks, a line without a thread id, a starred notice, an id with nothing after
    // it, an id that is not hexadecimal and a capitalised request name are all passed over. Only
    // get_key_value has the form of a request.
    EXPECT_EQ(phases[0].kinds, (std::map<std::string, int>{{"get_key_value", 1}}));
    // With no closing quote, the name runs to the end of the line, so the space and bracket stay
    // in it; the request is kept rather than dropped.
    EXPECT_EQ(phases[0].objects, (std::map<std::string, int>{{"get_key_value unterminated )", 1}}));
}
