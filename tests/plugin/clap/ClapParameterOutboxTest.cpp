#include <gtest/gtest.h>

#include "plugin/clap/ClapParameterOutbox.h"

#include <string>
#include <vector>

using tamsel::ClapParameterOutbox;
using Kind = ClapParameterOutbox::Kind;

namespace
{
    // A host that applies every value the plug-in sends to its own controls, beside a plug-in
    // whose parameters the test sets: after each delivery the two must agree.
    class ClapOutbox : public ::testing::Test
    {
    protected:
        static constexpr int parameterCount = 3;

        struct Host final : ClapParameterOutbox::Sink
        {
            void send (Kind kind, int index, double value) noexcept override
            {
                events.push_back (describe (kind, index, value));

                if (kind == Kind::value)
                    view[(size_t) index] = value;
            }

            double currentValue (int index) const noexcept override  { return plugin[(size_t) index]; }

            static std::string describe (Kind kind, int index, double value)
            {
                const auto name = "p" + std::to_string (index);

                switch (kind)
                {
                    case Kind::gestureBegin: return "begin " + name;
                    case Kind::gestureEnd:   return "end " + name;
                    case Kind::value:        break;
                }

                return name + "=" + std::to_string (value).substr (0, 4);
            }

            std::vector<double> plugin = std::vector<double> (parameterCount, 0.0);
            std::vector<double> view = std::vector<double> (parameterCount, 0.0);
            std::vector<std::string> events;
        };

        void SetUp() override  { outbox.setParameterCount (parameterCount); }

        // The plug-in changes a parameter itself, as its editor does.
        void change (int index, double value)
        {
            host.plugin[(size_t) index] = value;
            outbox.push (Kind::value, index, value);
        }

        void gesture (int index, std::initializer_list<double> values)
        {
            outbox.push (Kind::gestureBegin, index, 0.0);

            for (auto v : values)
                change (index, v);

            outbox.push (Kind::gestureEnd, index, 0.0);
        }

        // A values rescan: the host reads every value.
        void rescan()
        {
            outbox.markKnownToHost();
            host.view = host.plugin;
        }

        // One process() or params.flush(): the host's own values first, then what the plug-in sends.
        std::vector<std::string> deliver (std::vector<std::pair<int, double>> hostValues = {})
        {
            host.events.clear();
            outbox.beginDelivery();

            for (const auto& [index, value] : hostValues)
            {
                host.plugin[(size_t) index] = value;
                host.view[(size_t) index] = value;
                outbox.noteHostValue (index, value);
            }

            outbox.deliver (host);
            EXPECT_EQ (host.view, host.plugin) << "the host's controls and the plug-in disagree";
            return host.events;
        }

        using Events = std::vector<std::string>;

        ClapParameterOutbox outbox;
        Host host;
    };
}

TEST_F (ClapOutbox, DeliveringHostsGetEveryGestureInOrder)
{
    gesture (0, { 1.0 });
    gesture (1, { 0.2, 0.3 });
    change (2, 0.5);
    EXPECT_EQ (deliver(), (Events { "begin p0", "p0=1.00", "end p0", "begin p1", "p1=0.20", "p1=0.30", "end p1", "p2=0.50" }));
    EXPECT_EQ (deliver(), Events {});

    // A gesture that spans deliveries arrives in pieces, still balanced.
    outbox.push (Kind::gestureBegin, 1, 0.0);
    change (1, 0.4);
    EXPECT_EQ (deliver(), (Events { "begin p1", "p1=0.40" }));
    change (1, 0.6);
    outbox.push (Kind::gestureEnd, 1, 0.0);
    EXPECT_EQ (deliver(), (Events { "p1=0.60", "end p1" }));
}

// A host that read the values in a rescan hears no gesture of those changes again: when it sets
// the parameter back itself, nothing; else its next delivery restates the value as it is now, once.
TEST_F (ClapOutbox, ChangesTheHostReadInARescanAreNotSentAgain)
{
    gesture (0, { 1.0 });
    rescan();
    EXPECT_EQ (deliver ({ { 0, 0.0 } }), Events {});
    EXPECT_EQ (deliver(), Events {});

    gesture (0, { 1.0 });
    rescan();
    host.view[0] = 0.0; // the host lost an edit of its own meanwhile
    EXPECT_EQ (deliver(), (Events { "p0=1.00" }));
    EXPECT_EQ (deliver(), Events {});

    // A drag the host read in pieces: only what came after the last rescan goes out, as a gesture.
    outbox.push (Kind::gestureBegin, 1, 0.0);
    change (1, 0.1);
    change (1, 0.2);
    rescan();
    change (1, 0.3);
    outbox.push (Kind::gestureEnd, 1, 0.0);
    EXPECT_EQ (deliver(), (Events { "begin p1", "p1=0.30", "end p1" }));

    // Read to its end: no gesture at all.
    gesture (1, { 0.4, 0.5 });
    rescan();
    EXPECT_EQ (deliver ({ { 1, 0.0 } }), Events {});

    // A gesture the host saw begin ends, even when the rest of it was read in a rescan.
    outbox.push (Kind::gestureBegin, 2, 0.0);
    change (2, 0.7);
    EXPECT_EQ (deliver(), (Events { "begin p2", "p2=0.70" }));
    change (2, 0.8);
    outbox.push (Kind::gestureEnd, 2, 0.0);
    rescan();
    EXPECT_EQ (deliver(), (Events { "end p2", "p2=0.80" }));
}

// The host's value and an older change queued in the plug-in for the same parameter meet in one
// delivery: the host's value stands; other parameters' changes still go out.
TEST_F (ClapOutbox, HostValueStandsOverAnOlderQueuedChange)
{
    gesture (0, { 1.0 });
    gesture (1, { 0.25 });
    EXPECT_EQ (deliver ({ { 0, 0.0 } }), (Events { "begin p1", "p1=0.25", "end p1" }));
    EXPECT_EQ (host.plugin[0], 0.0);

    // The host sets a parameter in the middle of a drag on the pedal: the drag's older values
    // are dropped, its later ones and its end still reach the host.
    outbox.push (Kind::gestureBegin, 2, 0.0);
    change (2, 0.1);
    EXPECT_EQ (deliver(), (Events { "begin p2", "p2=0.10" }));
    change (2, 0.2);
    EXPECT_EQ (deliver ({ { 2, 0.9 } }), Events {});
    change (2, 0.3);
    outbox.push (Kind::gestureEnd, 2, 0.0);
    EXPECT_EQ (deliver(), (Events { "p2=0.30", "end p2" }));
}

// A change in the plug-in that lands after the host's value took effect but is queued before the
// delivery reads the queue: the plug-in holds the later value, so the host gets it.
TEST_F (ClapOutbox, LaterPluginChangeAfterTheHostsValueReachesTheHost)
{
    outbox.beginDelivery();
    outbox.noteHostValue (0, 0.0);
    change (0, 1.0);
    outbox.deliver (host);
    EXPECT_EQ (host.events, (Events { "p0=1.00" }));
    EXPECT_EQ (host.view[0], 1.0);
}

// A host that does not deliver for a long time: the queue fills up, and the changes that no
// longer fit still reach the host, as the current value, with any open gesture closed.
TEST_F (ClapOutbox, ChangesThatDidNotFitStillReachTheHost)
{
    const auto queueSize = (int) tamsel::ClapParameterEventQueue::capacity;
    outbox.push (Kind::gestureBegin, 0, 0.0);

    for (int i = 1; i <= queueSize + 100; ++i)
        change (0, i / 2048.0);

    outbox.push (Kind::gestureEnd, 0, 0.0);
    const auto events = deliver();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front(), "begin p0");
    EXPECT_EQ (events.back(), "end p0");
    EXPECT_EQ (host.view[0], (queueSize + 100) / 2048.0);

    // Had the host read the values meanwhile, it only hears the value restated.
    outbox.push (Kind::gestureBegin, 1, 0.0);

    for (int i = 1; i <= queueSize + 100; ++i)
        change (1, i / 4096.0);

    rescan();
    EXPECT_EQ (deliver(), (Events { "p1=0.27" }));
}

TEST_F (ClapOutbox, ParametersOutOfRangeAreIgnored)
{
    outbox.push (Kind::value, -1, 1.0);
    outbox.push (Kind::value, parameterCount, 1.0);
    outbox.noteHostValue (parameterCount, 1.0);
    EXPECT_EQ (deliver(), Events {});
}
