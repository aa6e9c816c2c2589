// The fault matrix over every registered case and route, and the check
// that every export a driver implements has a case or a stated exemption.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "api/export_functions.h"
#include "core/catalogue.h"
#include "rig.h"
#include "testkit/fake_scope.h"
#include "tools/common/request_buffer.h"

namespace orvi::fault {
namespace {

struct RunParam {
    size_t line, index;
    Route route;
};

const Case& caseOf(const RunParam& p) { return lines()[p.line].cases.cases[p.index]; }

std::vector<RunParam> allRuns() {
    std::vector<RunParam> v;
    for (size_t l = 0; l < lines().size(); ++l) {
        const auto& cases = lines()[l].cases.cases;
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].routes & kSerial) v.push_back({l, i, Route::Serial});
            if (cases[i].routes & kConverter) v.push_back({l, i, Route::Converter});
        }
    }
    return v;
}

std::string testName(const ::testing::TestParamInfo<RunParam>& info) {
    std::string s = lines()[info.param.line].line + "_" + caseOf(info.param).name + "_" + routeName(info.param.route);
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += "\n    " + x;
    return s;
}

class FaultMatrix : public ::testing::TestWithParam<RunParam> {};

TEST_P(FaultMatrix, EveryFaultOfEveryReply) {
    const Case& c = caseOf(GetParam());
    const Route route = GetParam().route;
    const Outcome correct = run(c, route, nullptr);
    const auto problems = judgeCorrect(c, route, correct);
    ASSERT_TRUE(problems.empty()) << c.name << " over the " << routeName(route) << " route:" << joined(problems);

    // ORVI_FAULT_SHOW=n shows up to n failing variants per case (12).
    const char* show = std::getenv("ORVI_FAULT_SHOW");
    const int kShown = show ? std::atoi(show) : 12;
    int failed = 0;
    const std::vector<Variant> all = variants(correct.replies);
    RecordProperty("replies", static_cast<int>(correct.replies.size()));
    RecordProperty("variants", static_cast<int>(all.size()));
    bool silencedNothing = false;
    for (const Variant& v : all) {
        // Cutting a reply after which the device sends nothing more is the
        // run its kStop variant just made.
        if (v.fault == kCut && silencedNothing) continue;
        const Outcome o = run(c, route, &v);
        silencedNothing = v.fault == kStop && o.silenced == 0;
        const auto p = judge(c, route, correct, v, o);
        if (!p.empty() && ++failed <= kShown)
            ADD_FAILURE() << c.name << " over the " << routeName(route) << " route, " << v.describe() << " ["
                          << hex(correct.replies[v.reply]) << "]: answered " << o.status << " after " << o.elapsedMs
                          << " ms" << joined(p);
    }
    if (failed > kShown) ADD_FAILURE() << failed - kShown << " more failing variants of " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Lines, FaultMatrix, ::testing::ValuesIn(allRuns()), testName);

// A power cut at every point of a correct collection: after each open,
// write, sync and close of the record file, and right after each message
// that released records. Whatever the device released by then must be in
// what survives the cut: the lines synced, nothing else.
std::vector<RunParam> collectingRuns() {
    std::vector<RunParam> v;
    for (const RunParam& p : allRuns())
        if (caseOf(p).collects) v.push_back(p);
    return v;
}

class PowerCut : public ::testing::TestWithParam<RunParam> {};

TEST_P(PowerCut, EveryReleasedRecordSurvives) {
    const Case& c = caseOf(GetParam());
    const Route route = GetParam().route;
    const Outcome o = run(c, route, nullptr);
    ASSERT_TRUE(judgeCorrect(c, route, o).empty());
    ASSERT_FALSE(o.fileLog.empty()) << "the record file did not go through the platform";
    const std::string& file = c.collection.file;
    size_t released = 0;
    // Cut k falls after the first k file events and after every release
    // that came before the next one.
    for (size_t k = 0; k <= o.fileLog.size(); ++k) {
        while (released < o.releases.size() && o.releases[released].first <= k) ++released;
        const std::string survives = fake::FakePlatform::survivingContent(o.fileLog, file, k);
        std::multiset<std::string> lines;
        size_t at = 0;
        while (at < survives.size()) {
            const size_t end = survives.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a synced line without its end at cut " << k;
            lines.insert(survives.substr(at, end + 1 - at));
            at = end + 1;
        }
        if (released == 0) continue;
        for (const std::string& r : o.releases[released - 1].second)
            EXPECT_GE(lines.count(r), 1u) << c.name << " over the " << routeName(route) << " route, cut after "
                                          << k << " of " << o.fileLog.size() << " file events: released "
                                          << r.substr(0, r.size() - 1) << " is lost";
    }
    // After the operation answered: a success leaves every line synced.
    if (isSuccess(o.status)) {
        EXPECT_EQ(o.synced, o.file);
    }
}

// A sync that fails is a failed write: 107, and nothing released.
TEST_P(PowerCut, AFailedSyncReleasesNothing) {
    const Case& c = caseOf(GetParam());
    const Route route = GetParam().route;
    const Outcome correct = run(c, route, nullptr);
    if (correct.file.empty()) GTEST_SKIP() << "the correct exchange stores no line";
    const Outcome o = run(c, route, nullptr, nullptr, true);
    EXPECT_EQ(o.status, kFileNotCreated) << c.name << " over the " << routeName(route) << " route";
    EXPECT_TRUE(o.releases.empty()) << c.name << " released records no sync put on stable storage";
}

INSTANTIATE_TEST_SUITE_P(Lines, PowerCut, ::testing::ValuesIn(collectingRuns()), testName);

TEST(FaultCases, NamesExportsAndDeclarations) {
    std::set<std::string> names;
    for (auto& l : lines()) {
        for (auto& c : l.cases.cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(names.insert(c.name).second) << "case name used twice";
            const ExportInfo* e = findExport(c.exportName);
            ASSERT_NE(e, nullptr) << c.exportName << " is no export";
            EXPECT_TRUE(e->serves(c.type)) << c.exportName << " does not serve type " << c.type;
            EXPECT_TRUE(c.model) << "no device model";
            EXPECT_FALSE(c.failures.empty()) << "no failure statuses listed";
            EXPECT_NE(c.routes, 0u);
            for (auto& u : c.unchecked) EXPECT_TRUE(u.reason && *u.reason) << "a declaration without a reason";
            if (c.collects) {
                EXPECT_FALSE(c.collection.file.empty());
            }
            if (!(c.routes & kConverter)) {
                EXPECT_FALSE(usesConverter(c)) << "connects to the converter its request names: list that route";
            }
        }
        for (auto& x : l.cases.exemptions) EXPECT_TRUE(x.reason && *x.reason) << x.exportName << " " << x.type;
    }
}

// The exports that need no case: they open and close ports, report the
// version or start the socket layer, and exchange nothing with a device.
bool centrallyExempt(std::string_view name) {
    return name == "OpenComm" || name == "CloseComm" || name == "GetDllVer" || name == "InitSocket";
}

// An export x type pair counts as implemented when the export answers
// neither 102 (the driver base's default) nor 101 (the type is not served)
// on the fake platform, for a request on a port that is not open.
TEST(FaultCoverage, EveryImplementedOperationHasACaseOrAnExemption) {
    std::map<std::pair<std::string, int>, std::string> covered;
    for (auto& l : lines()) {
        for (auto& c : l.cases.cases) covered[{c.exportName, c.type}] = "case";
        for (auto& x : l.cases.exemptions) covered[{x.exportName, x.type}] = "exemption";
    }
    std::set<std::pair<std::string, int>> implemented;
    for (const ExportFunction& e : kExportFunctions) {
        if (centrallyExempt(e.name)) continue;
        for (const DeviceTypeInfo& t : kDeviceTypeTable) {
            fake::FakeScope fake;
            host::RequestBuffer b(1, 1, "");
            const Status s = e.fn(b.raw, t.code);
            if (s == kNotSupported || s == kUnknownType) continue;
            implemented.insert({e.name, t.code});
            EXPECT_TRUE(covered.count({e.name, t.code}))
                << e.name << " of type " << t.code << " (answers " << s
                << ") has neither a fault case nor an exemption with a reason";
        }
    }
    for (auto& [key, kind] : covered)
        EXPECT_TRUE(implemented.count(key)) << "the " << kind << " for " << key.first << " of type " << key.second
                                            << " names an operation the driver does not implement";
}

}  // namespace
}  // namespace orvi::fault

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto before = std::filesystem::current_path();
    // Record files (and default-named ones) go to a directory of the run.
    std::filesystem::current_path(orvi::fault::workDir());
    const int result = RUN_ALL_TESTS();
    std::filesystem::current_path(before);
    std::filesystem::remove_all(orvi::fault::workDir());
    return result;
}
