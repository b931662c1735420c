// How the session's presence joins its sources: which idle source serves, the
// precedence of the reasons to be away, idle inhibitors, and the user's
// setting. The sources are scripted here; the real ones run under real
// compositors and buses in the shell runs.
#include "platform/linux/session_presence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

struct PresenceScript {
    SourceProblem start = SourceProblem::NotOffered;
    bool idle_kind = false;
    bool respects_inhibitors = false;
};

// What a scripted source says now; the test flips it.
struct PresenceSaid {
    std::atomic<Absence> absence{Absence::None};
    std::atomic<bool> inhibited{false};
    std::atomic<SourceProblem> problem{SourceProblem::None};
    std::chrono::milliseconds away_after{0};
    std::function<void()> changed;
};

class ScriptedPresenceSource final : public PresenceSource {
  public:
    ScriptedPresenceSource(std::string name, PresenceScript script, PresenceSaid* said,
                           std::vector<std::string>* log)
        : name_(std::move(name)), script_(script), said_(said), log_(log) {}
    std::string_view name() const override { return name_; }
    bool tells_idle() const override { return script_.idle_kind; }
    SourceProblem start(std::chrono::milliseconds away_after,
                        std::function<void()> changed) override {
        log_->push_back("start " + name_);
        said_->away_after = away_after;
        said_->changed = std::move(changed);
        // A source may tell of its first state from inside start.
        if (script_.start == SourceProblem::None) said_->changed();
        return script_.start;
    }
    void stop() override { log_->push_back("stop " + name_); }
    // As the real ones: the idle state starts again from present.
    void set_away_after(std::chrono::milliseconds away_after) override {
        said_->away_after = away_after;
        if (script_.idle_kind) said_->absence = Absence::None;
    }
    SourceProblem problem() const override { return said_->problem; }
    Absence absence() const override { return said_->absence; }
    bool idle_respects_inhibitors() const override { return script_.respects_inhibitors; }
    bool idle_inhibited() const override { return said_->inhibited; }

  private:
    std::string name_;
    PresenceScript script_;
    PresenceSaid* said_;
    std::vector<std::string>* log_;
};

struct PresenceSession {
    explicit PresenceSession(std::map<std::string, PresenceScript> scripts)
        : scripts_(std::move(scripts)) {
        presence = std::make_unique<SessionPresence>(SessionPresenceOptions{
            .idle_order = {"ext_idle_notify", "kde_idle", "mutter_idle", "x11_screensaver"},
            .state_names = {"logind", "screensaver"},
            .make = [this](std::string_view name) -> std::unique_ptr<PresenceSource> {
                auto it = scripts_.find(std::string(name));
                PresenceScript script = it == scripts_.end() ? PresenceScript{} : it->second;
                return std::make_unique<ScriptedPresenceSource>(std::string(name), script,
                                                                &said[std::string(name)], &log);
            },
        });
        presence->on_change([this] { ++changes; });
    }
    std::map<std::string, PresenceScript> scripts_;
    std::map<std::string, PresenceSaid> said;
    std::vector<std::string> log;
    std::atomic<int> changes{0};
    std::unique_ptr<SessionPresence> presence;
};

constexpr PresenceScript kIdleServes{SourceProblem::None, true, false};
constexpr PresenceScript kIdleServesInhibitAware{SourceProblem::None, true, true};
constexpr PresenceScript kStateServes{SourceProblem::None, false, false};

TEST(SessionPresence, StartsNothingUntilCountingOnlyPresentIsOn) {
    PresenceSession s({{"kde_idle", kIdleServes}, {"logind", kStateServes}});
    s.presence->configure(false, std::chrono::minutes(3));
    EXPECT_TRUE(s.log.empty());
    s.said["kde_idle"].absence = Absence::Idle;
    EXPECT_EQ(s.presence->absence(), Absence::None);

    s.presence->configure(true, std::chrono::minutes(3));
    EXPECT_EQ(s.presence->absence(), Absence::Idle);
    EXPECT_EQ(s.presence->source_names(), "kde_idle+logind");
    EXPECT_GT(s.changes.load(), 0);

    // Off again: sources stay, their word does not count.
    s.presence->configure(false, std::chrono::minutes(3));
    EXPECT_EQ(s.presence->absence(), Absence::None);
}

TEST(SessionPresence, TheFirstOfferedIdleSourceServesAndEveryStateSourceBesideIt) {
    PresenceSession s({{"kde_idle", kIdleServes},
                       {"mutter_idle", kIdleServes},
                       {"logind", kStateServes},
                       {"screensaver", kStateServes}});
    s.presence->configure(true, std::chrono::minutes(5));
    EXPECT_EQ(s.log,
              (std::vector<std::string>{"start ext_idle_notify", "stop ext_idle_notify",
                                        "start kde_idle", "start logind", "start screensaver"}));
    EXPECT_EQ(s.said["kde_idle"].away_after, std::chrono::minutes(5));
    s.presence->configure(true, std::chrono::minutes(1));
    EXPECT_EQ(s.said["kde_idle"].away_after, std::chrono::minutes(1));
}

TEST(SessionPresence, WithNoSourceNothingIsAwayAndNoneIsNamed) {
    PresenceSession s({});
    s.presence->configure(true, std::chrono::minutes(3));
    EXPECT_EQ(s.presence->absence(), Absence::None);
    EXPECT_EQ(s.presence->source_names(), "");
}

TEST(SessionPresence, TheStrongestReasonWins) {
    struct Case {
        Absence idle, logind, screensaver, expected;
    };
    const Case cases[] = {
        {Absence::None, Absence::None, Absence::None, Absence::None},
        {Absence::Idle, Absence::None, Absence::None, Absence::Idle},
        {Absence::Idle, Absence::None, Absence::Locked, Absence::Locked},
        {Absence::Idle, Absence::Asleep, Absence::Locked, Absence::Asleep},
        {Absence::None, Absence::SwitchedOut, Absence::Locked, Absence::SwitchedOut},
    };
    for (const Case& c : cases) {
        PresenceSession s({{"x11_screensaver", kIdleServes},
                           {"logind", kStateServes},
                           {"screensaver", kStateServes}});
        s.presence->configure(true, std::chrono::minutes(3));
        s.said["x11_screensaver"].absence = c.idle;
        s.said["logind"].absence = c.logind;
        s.said["screensaver"].absence = c.screensaver;
        EXPECT_EQ(s.presence->absence(), c.expected)
            << absence_name(c.idle) << " " << absence_name(c.logind) << " "
            << absence_name(c.screensaver);
    }
}

TEST(SessionPresence, AHeldIdleInhibitorIsPresenceForAnIdleSourceBlindToIt) {
    PresenceSession blind({{"x11_screensaver", kIdleServes}, {"logind", kStateServes}});
    blind.presence->configure(true, std::chrono::minutes(3));
    blind.said["x11_screensaver"].absence = Absence::Idle;
    blind.said["logind"].inhibited = true;
    EXPECT_EQ(blind.presence->absence(), Absence::None);
    // An inhibitor does not unlock a locked screen.
    blind.said["logind"].absence = Absence::Locked;
    EXPECT_EQ(blind.presence->absence(), Absence::Locked);

    // A source whose compositor honours inhibitors already said idle despite
    // them: it is believed.
    PresenceSession aware({{"ext_idle_notify", kIdleServesInhibitAware}, {"logind", kStateServes}});
    aware.presence->configure(true, std::chrono::minutes(3));
    aware.said["ext_idle_notify"].absence = Absence::Idle;
    aware.said["logind"].inhibited = true;
    EXPECT_EQ(aware.presence->absence(), Absence::Idle);
}

// The user went away; then an idle inhibitor came that a state source sees.
// Its coming and its going re-arm the idle source, whichever state source
// sees it: present while it holds, counted from its release, as a compositor
// counts for its own inhibitors. A state source's other news does not.
TEST(SessionPresence, AnIdleInhibitorComingOrGoingReArmsTheIdleSource) {
    struct Case {
        const char* idle;
        PresenceScript idle_script;
        const char* sees_inhibitors;
    };
    const Case cases[] = {
        {"kde_idle", kIdleServesInhibitAware, "logind"},
        {"ext_idle_notify", kIdleServesInhibitAware, "screensaver"},
        {"mutter_idle", kIdleServes, "screensaver"},
        {"x11_screensaver", kIdleServes, "logind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idle) + " with " + c.sees_inhibitors);
        PresenceSession s(
            {{c.idle, c.idle_script}, {"logind", kStateServes}, {"screensaver", kStateServes}});
        s.presence->configure(true, std::chrono::minutes(3));
        s.presence->configure(true, std::chrono::minutes(2));
        PresenceSaid& idle = s.said[c.idle];
        PresenceSaid& seer = s.said[c.sees_inhibitors];
        idle.absence = Absence::Idle;
        ASSERT_EQ(s.presence->absence(), Absence::Idle);

        // Other news from a state source while nothing is inhibited: still away.
        seer.changed();
        EXPECT_EQ(idle.absence, Absence::Idle);
        EXPECT_EQ(s.presence->absence(), Absence::Idle);

        seer.inhibited = true;
        seer.changed();
        EXPECT_EQ(idle.absence, Absence::None) << "not re-armed when the inhibitor came";
        EXPECT_EQ(idle.away_after, std::chrono::minutes(2));
        EXPECT_EQ(s.presence->absence(), Absence::None);

        // The inhibitor still held: a state source's other news leaves the
        // idle source's word alone (an idle said now was said despite it).
        idle.absence = Absence::Idle;
        seer.changed();
        EXPECT_EQ(idle.absence, Absence::Idle);

        // Released: counted again from now, not from before the inhibitor.
        seer.inhibited = false;
        seer.changed();
        EXPECT_EQ(idle.absence, Absence::None) << "not re-armed when the inhibitor went";
        EXPECT_EQ(s.presence->absence(), Absence::None);
    }
}

// An inhibitor already held when the sources start is no change: the idle
// source keeps what it says.
TEST(SessionPresence, AnInhibitorHeldFromTheStartDoesNotReArm) {
    PresenceSession s({{"kde_idle", kIdleServesInhibitAware}, {"logind", kStateServes}});
    s.said["logind"].inhibited = true;
    s.presence->configure(true, std::chrono::minutes(3));
    s.said["kde_idle"].absence = Absence::Idle;
    s.said["logind"].changed();
    EXPECT_EQ(s.said["kde_idle"].absence, Absence::Idle);
    EXPECT_EQ(s.presence->absence(), Absence::Idle);
}

TEST(SessionPresence, ALostSourceNoLongerCountsOrIsNamed) {
    PresenceSession s({{"kde_idle", kIdleServes}, {"logind", kStateServes}});
    s.presence->configure(true, std::chrono::minutes(3));
    s.said["logind"].absence = Absence::Locked;
    EXPECT_EQ(s.presence->absence(), Absence::Locked);
    s.said["logind"].problem = SourceProblem::Lost;
    EXPECT_EQ(s.presence->absence(), Absence::None);
    EXPECT_EQ(s.presence->source_names(), "kde_idle");
}

}  // namespace
}  // namespace quorvel::platform
