// The command's end of an input channel, natively under the sanitizers:
// the real channel over its real FIFOs and shared memory, the synthetic
// provider behind it, and pxhost.exe's end played by the test
// (channel_client.h) -- the frames it asks for in any order, the slots it
// holds and gives back, and messages no pxhost.exe sends.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "channel_client.h"
#include "frame_channel.h"
#include "packed_dib.h"
#include "synthetic_frames.h"

namespace {

// lstat looks at the name itself, so a link pointing nowhere still counts as there; a failed lstat
// of whatever cause reads as not there.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// One channel per test, with the provider and the client it talks to. The channel is handed a
// pointer to provider, so it has to be closed before the fixture's members go; TearDown sees to
// that when a test stops early.
struct ChannelFixture : testing::Test {
    std::string folder, base;
    SyntheticProvider provider;
    InputChannel* channel = nullptr;
    InputChannelOutcome outcome;
    ChannelClient client;

    // A fatal failure here makes gtest skip the test body but still run TearDown, where channel is
    // then null.
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
        base = folder + "/in1";
        provider.width = 62;  // rows of 186 bytes, stored as 188
        provider.height = 40;
        provider.frameCount = 30;
    }
    // Close() nulls channel, so a test that closed its own is not closed twice. The folder goes
    // last, once the channel has let go of its files in it.
    void TearDown() override {
        if (channel) CloseInputChannel(channel, &outcome);
        RemoveChannelFolder(folder);
    }

    // The channel comes first because the client opens the FIFOs and the shared memory by the
    // names it makes. It returns void since gtest's ASSERT macros cannot be used in a function
    // with a result.
    void Open(int slots = 4) {
        ChannelMovie movie;
        movie.width = provider.width;
        movie.height = provider.height;
        movie.frameCount = provider.frameCount;
        movie.rateNum = 30000;
        movie.rateDen = 1001;
        std::string problem;
        ASSERT_TRUE(OpenInputChannel(base, movie, slots, &kSyntheticProvider, &provider, &channel, &problem))
            << problem;
        ASSERT_TRUE(client.Open(base));
        ASSERT_TRUE(client.Map(base, SERVED_INPUT, &problem)) << problem;
    }

    // Tests read outcome after this call, which fills it. Nulling the pointer tells TearDown that
    // nothing is left to close.
    void Close() {
        CloseInputChannel(channel, &outcome);
        channel = nullptr;
    }

    // Asks for frame n: the answer.
    ServedMessage Ask(int32_t n) {
        // EXPECT rather than ASSERT, because this function returns a value; a caller that goes on
        // to use the slot checks the answer's kind first.
        ServedMessage answer;
        EXPECT_TRUE(client.Send(SERVED_ASK, n, -1));
        EXPECT_EQ(client.Receive(&answer), ChannelClient::GOT_MESSAGE) << "frame " << n;
        return answer;
    }

    // Draws frame n afresh and compares every byte of frameBytes, so a frame half written, or
    // another frame's picture, fails. Needs a client that has mapped the slots.
    bool SlotHolds(int slot, int32_t n) {
        std::vector<uint8_t> expected(static_cast<size_t>(client.layout.frameBytes));
        DrawSyntheticFrame(n, provider.width, provider.height, expected.data());
        return memcmp(client.Slot(slot), expected.data(), expected.size()) == 0;
    }

    // Reads the flag under the provider's lock, because the channel keeps working with the
    // provider while the test runs.
    bool Held(int slot) {
        std::lock_guard<std::mutex> hold(provider.lock);
        return provider.held[static_cast<size_t>(slot)];
    }
};

TEST_F(ChannelFixture, TheHeaderSaysTheMovieAndTheSlotsAreTheProvidersStore) {
    Open(6);
    EXPECT_EQ(client.layout.width, 62);
    EXPECT_EQ(client.layout.height, 40);
    EXPECT_EQ(client.layout.bitCount, 24u);
    EXPECT_EQ(client.layout.frameCount, 30);
    EXPECT_EQ(client.layout.rateNum, 30000u);
    EXPECT_EQ(client.layout.rateDen, 1001u);
    EXPECT_EQ(client.layout.slotCount, 6u);
    EXPECT_EQ(provider.store.count, 6);
    // A row of 62 pixels takes 62 * 3 = 186 bytes, rounded up to a multiple of 4 as 188; 40 rows
    // make 7520 bytes.
    EXPECT_EQ(provider.store.slotBytes, size_t{188 * 40});
    // Distances are compared, not addresses, since a mapping's address means nothing to the other
    // end. Slot 3, for one, must begin 3 * slotStride bytes after slot 0, or the client would read
    // pixels from the wrong place.
    for (int s = 1; s < provider.store.count; ++s)
        EXPECT_EQ(provider.store.slots[s] - provider.store.slots[0], static_cast<long>(s * client.layout.slotStride));
    EXPECT_TRUE(Exists(base + ".frames") && Exists(base + ".asks") && Exists(base + ".answers"));
    Close();
    EXPECT_FALSE(Exists(base + ".frames") || Exists(base + ".asks") || Exists(base + ".answers"));
}

// Far jumps, steps back, the same frame twice: each arrives whole in the
// slot the answer names, and every slot goes back to the provider.
TEST_F(ChannelFixture, FramesAskedInAnyOrderArriveWholeAndEverySlotGoesBack) {
    Open();
    // Eight asks against the four slots Open makes by default: were slots not given back, the
    // provider would run out halfway. 0 to 29 is the longest jump, 5 to 4 a step back.
    const int32_t order[] = {0, 29, 5, 4, 17, 17, 1, 28};
    for (int32_t n : order) {
        ServedMessage answer = Ask(n);
        ASSERT_EQ(answer.kind, uint32_t{SERVED_FRAME}) << "frame " << n << ": " << answer.body;
        EXPECT_EQ(answer.frame, n);
        // The cast turns a slot of -1 into a huge number, so one comparison catches both ends of
        // the range before the slot is used as an index.
        ASSERT_LT(static_cast<uint32_t>(answer.slot), client.layout.slotCount);
        EXPECT_TRUE(SlotHolds(answer.slot, n)) << "frame " << n;
        EXPECT_TRUE(Held(answer.slot)) << "frame " << n << ": the slot is the channel's until copied";
        ASSERT_TRUE(client.Send(SERVED_COPIED, n, answer.slot));
    }
    // A FIFO hands over what was written before it reports its end, so the last COPIED is still
    // there to be read.
    client.CloseAsks();
    Close();
    EXPECT_EQ(outcome.framesGiven, 8);
    EXPECT_EQ(outcome.framesRefused, 0);
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(provider.acquired, 8);
    EXPECT_EQ(provider.released, 8);
    EXPECT_EQ(provider.strayReleases, 0);
    // Frame 17 appears twice here too: a repeated ask goes to the provider again. The lists are
    // read without the lock because the channel is closed by now.
    EXPECT_EQ(provider.asked, std::vector<int32_t>(std::begin(order), std::end(order)));
}

TEST_F(ChannelFixture, AnAskForTheNextFrameGivesTheLastSlotBack) {
    Open();
    ServedMessage first = Ask(3);
    ASSERT_EQ(first.kind, uint32_t{SERVED_FRAME});
    ServedMessage second = Ask(4);  // no COPIED for frame 3
    ASSERT_EQ(second.kind, uint32_t{SERVED_FRAME});
    // Two results are right: the first slot is free, or it was taken again for frame 4. What fails
    // is a first slot still held beside a different second one.
    EXPECT_FALSE(Held(first.slot) && first.slot != second.slot);
    EXPECT_TRUE(SlotHolds(second.slot, 4));
    // A COPIED for a slot pxhost.exe no longer has (an answer it gave up on)
    // gives nothing back twice.
    ASSERT_TRUE(client.Send(SERVED_COPIED, 3, first.slot == second.slot ? (first.slot + 1) % 4 : first.slot));
    // This names the slot the channel does hold. The releases then come to two, frame 3's at the
    // second ask and frame 4's here, and the message before it adds none.
    ASSERT_TRUE(client.Send(SERVED_COPIED, 4, second.slot));
    client.CloseAsks();
    Close();
    EXPECT_EQ(provider.acquired, 2);
    EXPECT_EQ(provider.released, 2);
    EXPECT_EQ(provider.strayReleases, 0);
}

// A frame that cannot be had is answered with one line naming it, and the
// channel goes on serving.
TEST_F(ChannelFixture, AFrameThatCannotBeHadIsAnsweredWithItsLine) {
    provider.failAt = 7;
    Open();
    // With 30 frames, 30 is the first number out of range. 2147483647 is the largest int32_t,
    // where a range check that adds one to the frame would overflow.
    struct Case {
        int32_t frame;
        const char* words;
    } cases[] = {
        {7, "frame 7 does not decode (a synthetic failure)"},
        {30, "frame 30 is beyond the movie's frames 0 to 29"},
        {2147483647, "frame 2147483647 is beyond the movie's frames 0 to 29"},
    };
    for (const Case& c : cases) {
        ServedMessage answer = Ask(c.frame);
        EXPECT_EQ(answer.kind, uint32_t{SERVED_FAILED}) << c.words;
        EXPECT_EQ(answer.frame, c.frame) << c.words;
        EXPECT_EQ(answer.body, c.words);
    }
    ServedMessage next = Ask(8);
    EXPECT_EQ(next.kind, uint32_t{SERVED_FRAME});
    EXPECT_TRUE(SlotHolds(next.slot, 8));
    // Frame 8 was never reported COPIED, so its slot has to come back through the end of the
    // channel.
    client.CloseAsks();
    Close();
    EXPECT_EQ(outcome.framesGiven, 1);
    EXPECT_EQ(outcome.framesRefused, 3);
    // Compared with each other, not with a number: whether the failed decode had taken a slot is
    // left open, but whatever was taken must be returned.
    EXPECT_EQ(provider.released, provider.acquired);
}

// What no pxhost.exe sends ends the channel (pxhost.exe then sees its end)
// with a line for the command, and the slot it held goes back.
TEST(InputChannel, MessagesOutOfTurnEndTheChannelNotTheCommand) {
    struct Case {
        const char* what;
        // Sent as they stand; an empty string picks a well-formed SERVED_PUT instead. The literals
        // carry their length because they hold zero bytes, at the first of which a plain
        // conversion to std::string would stop.
        std::string bytes;
        const char* words;
    } cases[] = {
        {"a frame put into an input", "", "message of kind 4"},
        {"a kind of no channel", std::string("\x63\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0", 16),
         "broke the input channel"},
        {"an ask with a body", std::string("\x01\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\x05\0\0\0hello", 21),
         "broke the input channel"},
    };
    std::string folder, problem;
    ASSERT_TRUE(MakeChannelFolder(&folder, &problem)) << problem;
    int number = 0;
    for (const Case& c : cases) {
        std::string base = folder + "/in" + std::to_string(++number);
        // A new provider for each case starts its counts at zero, and being declared before the
        // channel it outlives it.
        SyntheticProvider provider;
        provider.width = 16;
        provider.height = 8;
        provider.frameCount = 5;
        ChannelMovie movie;
        movie.width = 16;
        movie.height = 8;
        movie.frameCount = 5;
        movie.rateNum = 25;
        InputChannel* channel = nullptr;
        ASSERT_TRUE(OpenInputChannel(base, movie, 2, &kSyntheticProvider, &provider, &channel, &problem)) << problem;
        ChannelClient client;
        ASSERT_TRUE(client.Open(base)) << c.what;
        ServedMessage held;
        // The frame is asked for and never reported COPIED, so the channel holds a slot when the
        // bad message arrives. The pixels are not looked at, hence no Map.
        ASSERT_TRUE(client.Send(SERVED_ASK, 2, -1));
        ASSERT_EQ(client.Receive(&held), ChannelClient::GOT_MESSAGE) << c.what;
        ASSERT_EQ(held.kind, uint32_t{SERVED_FRAME}) << c.what;
        if (c.bytes.empty()) ASSERT_TRUE(client.Send(SERVED_PUT, 0, 0)) << c.what;
        else ASSERT_TRUE(client.SendBytes(c.bytes)) << c.what;
        ServedMessage after;
        // The end must be seen before CloseInputChannel is called, which shows the channel stopped
        // because of the message.
        EXPECT_EQ(client.Receive(&after), ChannelClient::GOT_END) << c.what;
        InputChannelOutcome outcome;
        CloseInputChannel(channel, &outcome);
        EXPECT_NE(outcome.problem.find(c.words), std::string::npos) << c.what << ": " << outcome.problem;
        // One acquire in total: the bad message led to no further request for a slot.
        EXPECT_EQ(provider.acquired, 1) << c.what;
        EXPECT_EQ(provider.released, 1) << c.what;
    }
    RemoveChannelFolder(folder);
}

TEST_F(ChannelFixture, PxhostGoneWithASlotGivesItBackAndClosesTheAnswers) {
    Open();
    ServedMessage held = Ask(9);
    ASSERT_EQ(held.kind, uint32_t{SERVED_FRAME});
    client.CloseAsks();  // as when pxhost.exe ends or is killed
    ServedMessage after;
    EXPECT_EQ(client.Receive(&after), ChannelClient::GOT_END);
    Close();
    // An end of the asks between messages is an ordinary finish, even with a slot held, and so
    // leaves no problem text.
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(provider.acquired, 1);
    EXPECT_EQ(provider.released, 1);
}

TEST_F(ChannelFixture, ClosingBeforePxhostCameEndsAtOnce) {
    // Open() is not used because it also connects the client. Here nobody opens the other ends of
    // the FIFOs, where a plain blocking open would wait for ever, and Close must return all the
    // same.
    ChannelMovie movie;
    movie.width = 62;
    movie.height = 40;
    movie.frameCount = 30;
    movie.rateNum = 25;
    std::string problem;
    ASSERT_TRUE(OpenInputChannel(base, movie, 4, &kSyntheticProvider, &provider, &channel, &problem)) << problem;
    Close();
    EXPECT_EQ(outcome.framesGiven, 0);
    EXPECT_EQ(outcome.problem, "");
}

TEST_F(ChannelFixture, AChannelThatCannotBeMadeLeavesNothingAndAttachesNothing) {
    struct Case {
        const char* what;
        // 40000 x 40000 at 3 bytes a pixel is 4,800,000,000 bytes for one frame, more than 32 bits
        // can count, so a size worked out in 32 bits would wrap round and look smaller.
        int32_t width, height, frames;
        uint32_t rateNum;
        bool existing;  // the FIFOs' names are taken
    } cases[] = {
        {"no frames", 62, 40, 0, 25, false},
        {"no rate", 62, 40, 30, 0, false},
        {"frames beyond 1 GB", 40000, 40000, 30, 25, false},
        {"its names taken", 62, 40, 30, 25, true},
    };
    // The cases share one base, so the one that takes a name comes last: its FIFO stays behind and
    // would spoil a case after it.
    for (const Case& c : cases) {
        if (c.existing) {
            ASSERT_EQ(mkfifo((base + ".answers").c_str(), 0600), 0);
        }
        ChannelMovie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.frameCount = c.frames;
        movie.rateNum = c.rateNum;
        // A pointer of its own, so the fixture's channel stays null and TearDown has nothing to
        // close.
        InputChannel* made = nullptr;
        std::string problem;
        EXPECT_FALSE(OpenInputChannel(base, movie, 4, &kSyntheticProvider, &provider, &made, &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
        EXPECT_EQ(provider.store.count, 0) << c.what << ": the provider was given slots";
        EXPECT_FALSE(Exists(base + ".frames") || Exists(base + ".asks")) << c.what;
        // Cleaning up after a failure may remove what the call itself made, but a FIFO that was
        // there before must survive it.
        EXPECT_EQ(Exists(base + ".answers"), c.existing) << c.what;
    }
}

}  // namespace
