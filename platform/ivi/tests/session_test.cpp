// The IVI-C session library: handles, data pointers, error records, threads.
#include "ivi/ivi_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// These tests drive the session library only through its C functions: handle lifetime, data
// pointers, error records and their buffer sizing, the per-thread record of session 0, and threads
// racing on the table and on its lock-free index. NewSession is the helper every test opens
// handles with, and it fails the test unless the handle is positive. Each test disposes of what it
// no longer reads, but the concurrent test leaves its odd-round handles live, so later tests start
// with index entries already held.
ViSession NewSession() {
  ViSession session = 0;
  EXPECT_EQ(IviSession_New(&session), VI_SUCCESS);
  EXPECT_GT(static_cast<int32_t>(session), 0);
  return session;
}

TEST(IviSession, DataPointerLivesUntilDisposeAndTheHandleIsNeverReused) {
  int record = 0;
  const ViSession session = NewSession();
  // Seeded non-null, so the nullptr check below proves that GetDataPtr wrote the pointer.
  void* data = &record;
  ASSERT_EQ(IviSession_GetDataPtr(session, &data), VI_SUCCESS);
  EXPECT_EQ(data, nullptr) << "a new session has no data yet";
  ASSERT_EQ(IviSession_SetDataPtr(session, &record), VI_SUCCESS);
  ASSERT_EQ(IviSession_GetDataPtr(session, &data), VI_SUCCESS);
  EXPECT_EQ(data, &record);

  ASSERT_EQ(IviSession_Dispose(session), VI_SUCCESS);
  // Dispose erased the record and freed the index entry, so both the lock-free read and the locked
  // lookup fail.
  EXPECT_EQ(IviSession_GetDataPtr(session, &data), IVISESSION_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_SetDataPtr(session, &record), IVISESSION_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_Dispose(session), IVISESSION_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_SetError(session, 1, "x"), IVISESSION_ERROR_INVALID_SESSION_HANDLE);

  // Handles count up from the last one issued, so this is a higher value, never the disposed one.
  const ViSession next = NewSession();
  EXPECT_NE(next, session) << "a disposed handle is never handed out again";
  EXPECT_EQ(IviSession_GetDataPtr(next, &data), VI_SUCCESS);
  EXPECT_EQ(data, nullptr);
  IviSession_Dispose(next);
}

TEST(IviSession, BadArguments) {
  void* data = nullptr;
  EXPECT_EQ(IviSession_New(nullptr), IVISESSION_ERROR_NULL_POINTER);
  EXPECT_EQ(IviSession_GetDataPtr(NewSession(), nullptr), IVISESSION_ERROR_NULL_POINTER);
  // 0 is VI_NULL, which Find rejects before touching an entry; the other two have no record, so
  // the locked lookup reports the invalid handle.
  for (ViSession unknown : {ViSession{0}, ViSession{0x7FFFFFF0}, ViSession{0xFFFFFFFF}}) {
    EXPECT_EQ(IviSession_GetDataPtr(unknown, &data), IVISESSION_ERROR_INVALID_SESSION_HANDLE) << unknown;
    EXPECT_EQ(IviSession_Dispose(unknown), IVISESSION_ERROR_INVALID_SESSION_HANDLE) << unknown;
  }
}

// GetError: what it reports, what it returns and whether the error stays.
TEST(IviSession, ErrorRecordIsKeptUntilReadWholeOrCleared) {
  // Each case stores an error, reads it once as described, then reads it again in full to see
  // whether the first read consumed it.
  struct Case {
    const char* what;
    const char* stored;  // null: SetError with a null description
    ViInt32 bufferSize;
    bool nullBuffer;
    std::string expectText;
    ViStatus expectResult;
    bool keptAfterwards;
  };
  const std::string text = "Failure cannot recover.";
  // The text is 23 characters, so needed is 24; with a buffer of 23, GetError copies 22 characters
  // plus the terminator and returns 24 without clearing the record.
  const ViStatus needed = static_cast<ViStatus>(text.size() + 1);
  const Case cases[] = {
      {"fits", text.c_str(), 256, false, text, VI_SUCCESS, false},
      {"fits exactly", text.c_str(), needed, false, text, VI_SUCCESS, false},
      {"one short: cut, size needed, kept", text.c_str(), needed - 1, false, text.substr(0, text.size() - 1), needed,
       true},
      {"size query", text.c_str(), 0, false, "", needed, true},
      {"null buffer", text.c_str(), 256, true, "", needed, true},
      {"null description", nullptr, 256, false, "", VI_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViSession session = NewSession();
    ASSERT_EQ(IviSession_SetError(session, static_cast<ViStatus>(0xBFFA0000), c.stored), VI_SUCCESS);
    ViStatus code = 0;
    // Prefilled so that a read that should write nothing would show; the check below is skipped
    // when bufferSize is 0, since nothing is promised then.
    char buffer[256] = "untouched";
    const ViStatus result = IviSession_GetError(session, c.bufferSize, &code, c.nullBuffer ? nullptr : buffer);
    EXPECT_EQ(result, c.expectResult);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA0000));
    if (!c.nullBuffer && c.bufferSize > 0) {
      EXPECT_EQ(std::string(buffer), c.expectText);
    }
    // This full read always succeeds; it yields the stored code only if the first read left the
    // record, otherwise the reset record's VI_SUCCESS.
    ASSERT_EQ(IviSession_GetError(session, sizeof buffer, &code, buffer), VI_SUCCESS);
    EXPECT_EQ(code, c.keptAfterwards ? static_cast<ViStatus>(0xBFFA0000) : VI_SUCCESS);
    IviSession_Dispose(session);
  }
}

TEST(IviSession, LaterErrorReplacesEarlierAndClearErrorEmptiesIt) {
  const ViSession session = NewSession();
  IviSession_SetError(session, 1, "first");
  IviSession_SetError(session, 2, "second");
  ViStatus code = 0;
  char buffer[32];
  // "second" is 6 characters plus the terminator; a size query returns 7 and keeps the error,
  // which ClearError then empties.
  ASSERT_EQ(IviSession_GetError(session, 0, &code, nullptr), 7);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(IviSession_ClearError(session), VI_SUCCESS);
  ASSERT_EQ(IviSession_GetError(session, sizeof buffer, &code, buffer), VI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(buffer, "");
  IviSession_Dispose(session);
  // ClearError on a handle goes through the table, which no longer holds this one.
  EXPECT_EQ(IviSession_ClearError(session), IVISESSION_ERROR_INVALID_SESSION_HANDLE);
}

TEST(IviSession, ErrorsOfSessionZeroBelongToTheCallingThread) {
  // Session 0 uses the thread_local record, not the table.
  ASSERT_EQ(IviSession_SetError(VI_NULL, 0x7, "open failed here"), VI_SUCCESS);
  ViStatus otherCode = -1;
  std::thread([&] {
    char buffer[64];
    // A new thread starts with a default record, so its code is VI_SUCCESS.
    IviSession_GetError(VI_NULL, sizeof buffer, &otherCode, buffer);
  }).join();
  EXPECT_EQ(otherCode, 0) << "another thread does not see this thread's error";
  ViStatus code = 0;
  char buffer[64];
  ASSERT_EQ(IviSession_GetError(VI_NULL, sizeof buffer, &code, buffer), VI_SUCCESS);
  EXPECT_EQ(code, 7);
  EXPECT_STREQ(buffer, "open failed here");
}

TEST(IviSession, ConcurrentUseGivesDistinctHandlesAndKeepsEachSessionsData) {
  constexpr size_t kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::vector<ViSession>> issued(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int marker = 0;  // its address is the session's data
      for (int i = 0; i < kRounds; ++i) {
        ViSession session = 0;
        void* data = nullptr;
        ViStatus code = 0;
        char text[16];
        // The && chain stops at the first failing call, so one failed round counts once.
        bool ok = IviSession_New(&session) == VI_SUCCESS && IviSession_SetDataPtr(session, &marker) == VI_SUCCESS &&
                  IviSession_SetError(session, i, "e") == VI_SUCCESS &&
                  IviSession_GetDataPtr(session, &data) == VI_SUCCESS && data == &marker &&
                  IviSession_GetError(session, sizeof text, &code, text) == VI_SUCCESS && code == i;
        if (!ok) ++failures[t];
        issued[t].push_back(session);
        // Odd rounds stay live, so the set below mixes live and disposed handles.
        if (i % 2 == 0) IviSession_Dispose(session);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<ViSession> all;
  for (size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    all.insert(issued[t].begin(), issued[t].end());
  }
  // The set shrinks below 16000 if any handle was issued twice, across threads or rounds.
  EXPECT_EQ(all.size(), kThreads * kRounds) << "every handle was handed out once";
}

// Data pointers are also read without the table's lock, from an index of
// fixed size: handles that land on one entry of it must each keep their own
// pointer, whichever of them holds the entry, and a disposed handle must never
// read one.
TEST(IviSession, HandlesSharingAnIndexEntryKeepTheirOwnData) {
  // Handles are issued in order: enough of them that several share each entry
  // while all are live.
  constexpr size_t kCount = 4096 + 64;
  // 4160 sequential handles over the 1024 entries put about four on each entry; only one can hold
  // it, and the rest are answered under the lock.
  std::vector<ViSession> sessions(kCount);
  std::vector<int> markers(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    sessions[i] = NewSession();
    ASSERT_EQ(IviSession_SetDataPtr(sessions[i], &markers[i]), VI_SUCCESS);
  }
  const auto checkAll = [&](const char* when) {
    for (size_t i = 0; i < kCount; ++i) {
      void* data = nullptr;
      const ViStatus status = IviSession_GetDataPtr(sessions[i], &data);
      if (sessions[i] == VI_NULL) continue;
      ASSERT_EQ(status, VI_SUCCESS) << when << ", handle " << sessions[i];
      ASSERT_EQ(data, &markers[i]) << when << ", handle " << sessions[i];
    }
  };
  checkAll("all live");
  // Dispose of every other one, so that the entries change hands.
  std::vector<ViSession> disposed;
  for (size_t i = 0; i < kCount; i += 2) {
    ASSERT_EQ(IviSession_Dispose(sessions[i]), VI_SUCCESS);
    // The slot is set to VI_NULL so checkAll skips it and the final loop does not dispose of it
    // twice.
    disposed.push_back(std::exchange(sessions[i], VI_NULL));
  }
  // Freed entries stay free until a New or SetDataPtr claims them, so the remaining handles are
  // served partly by the index and partly under the lock.
  checkAll("half disposed");
  for (ViSession gone : disposed) {
    void* data = nullptr;
    ASSERT_EQ(IviSession_GetDataPtr(gone, &data), IVISESSION_ERROR_INVALID_SESSION_HANDLE) << gone;
  }
  // A changed pointer reads changed, whichever the handle's entry.
  for (size_t i = 1; i < kCount; i += 2) ASSERT_EQ(IviSession_SetDataPtr(sessions[i], nullptr), VI_SUCCESS);
  // The SetDataPtr calls above may have claimed entries freed by disposal; reading nullptr back,
  // over a non-null seed, shows that the change reached whichever path answers.
  for (size_t i = 1; i < kCount; i += 2) {
    void* data = &markers[i];
    ASSERT_EQ(IviSession_GetDataPtr(sessions[i], &data), VI_SUCCESS);
    ASSERT_EQ(data, nullptr) << sessions[i];
  }
  for (ViSession session : sessions)
    if (session != VI_NULL) IviSession_Dispose(session);
}

// Readers that take no lock meet writers that open, change and dispose
// sessions on the same index entries: a reader sees its own session's pointer
// or, once disposed, the invalid handle status; never another session's.
TEST(IviSession, ReadersRacingWritersNeverSeeAnotherSessionsData) {
  // Each reader owns one session at a time and checks it against its own marker, while the main
  // thread acts as the writer.
  constexpr int kReaders = 4;
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      int mine = 0;
      while (!stop) {
        const ViSession session = NewSession();
        IviSession_SetDataPtr(session, &mine);
        for (int i = 0; i < 200; ++i) {
          void* data = nullptr;
          // Find's sequence and holder checks must keep every read to this session's pointer, even
          // while the writer rewrites the same entry.
          if (IviSession_GetDataPtr(session, &data) != VI_SUCCESS || data != &mine) ++wrong;
        }
        IviSession_Dispose(session);
        void* data = nullptr;
        // After Dispose, neither the index nor the table may still answer for this handle.
        if (IviSession_GetDataPtr(session, &data) != IVISESSION_ERROR_INVALID_SESSION_HANDLE) ++wrong;
      }
    });
  }
  // The writer churns handles through every entry.
  int other = 0;
  // Consecutive handles land on consecutive entries, so 20000 rounds pass each entry many times,
  // and each SetDataPtr on a held entry makes its sequence count odd while a reader may be inside
  // Find.
  for (int round = 0; round < 20000; ++round) {
    const ViSession session = NewSession();
    IviSession_SetDataPtr(session, &other);
    IviSession_SetDataPtr(session, nullptr);
    IviSession_Dispose(session);
  }
  // Readers test stop only between sessions, so each finishes its current session before exiting.
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
