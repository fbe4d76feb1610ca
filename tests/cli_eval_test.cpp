// vantrel eval, end to end through the binary, on scratch copies of the example setup.
#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// The text between the header line of `item` and the next blank line.
std::string ItemBlock(const std::string& out, const std::string& item)
{
    const std::string::size_type at = out.find("\n" + item + "  (");
    if (at == std::string::npos) return std::string();
    const std::string::size_type end = out.find("\n\n", at + 1);
    return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(CliEval, TheExampleSetupIsReadyAndEveryItemShowsItsChecks)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ProcessResult r = RunVantrel({"eval", setup});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("readiness: READY (13 items Ok)"), std::string::npos) << r.out;
    const std::string vacuum = ItemBlock(r.out, "tVacuumFault");
    EXPECT_EQ(vacuum.rfind("tVacuumFault  (periodic, every 2 s)  Ok\n", 0), 0u) << vacuum;
    EXPECT_NE(vacuum.find("Value for rio property BACKING_PRESSURE is 0.012000 , test: Numeric:Value <= 0.05, state: Ok"),
              std::string::npos)
        << vacuum;
    const std::string identity = ItemBlock(r.out, "tInstrumentIdentity");
    EXPECT_EQ(identity.rfind("tInstrumentIdentity  (at scan start)  Ok\n", 0), 0u) << identity;
    EXPECT_NE(identity.find("Value for TargetRegistry property Instrument:Licence Level is 3.000000 , test: "
                            "Numeric:Value >= 2, state: Ok"),
              std::string::npos)
        << identity;
    // Outside the ion mode it is restricted to, a rule is not evaluated.
    EXPECT_NE(ItemBlock(r.out, "tApciSource").find("Rule does not apply for current ion mode"), std::string::npos);
}

TEST(CliEval, FailingPeriodicAndScanStartItemsMakeItNotReady)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
    EditFile(setup + "/target_registry.ini", "Licence Level = 3", "Licence Level = 1");
    ProcessResult r = RunVantrel({"eval", setup});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("readiness: NOT_READY (2 of 13 items not Ok: tVacuumFault tInstrumentIdentity)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(ItemBlock(r.out, "tVacuumFault")
                  .find("BACKING_PRESSURE is 0.500000 , test: Numeric:Value <= 0.05, state: Error"),
              std::string::npos)
        << r.out;
    EXPECT_NE(ItemBlock(r.out, "tInstrumentIdentity").find("  (at scan start)  Error"), std::string::npos) << r.out;

    ProcessResult json = RunVantrel({"eval", "--json", setup});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"readiness\":\"NOT_READY\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"translation_id\":\"tVacuumFault\",\"trigger\":\"periodic\",\"period\":2,\"state\":\"Error\""),
              std::string::npos)
        << json.out;
}

TEST(CliEval, AnInvalidConfigurationIsReportedWithItsLine)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    EditFile(setup + "/configuration.xml", "<test>1</test>", "<test type=\"bits\">1</test>");
    ProcessResult r = RunVantrel({"eval", setup});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(setup + "/configuration.xml:30:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("element <test>: Type not recognised in test node."), std::string::npos) << r.err;
}

TEST(CliEval, SetupErrorsNameTheFileAndExitThree)
{
    ProcessResult missing = RunVantrel({"eval", "/nonexistent/setup"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("/nonexistent/setup: not a setup folder"), std::string::npos) << missing.err;

    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    EditFile(setup + "/properties.ini", "OPERATE_STATUS = 1", "OPERATE_STATUS = on");
    ProcessResult bad = RunVantrel({"eval", setup});
    EXPECT_EQ(bad.exitCode, 3);
    EXPECT_NE(bad.err.find(setup + "/properties.ini:5: 'OPERATE_STATUS' must be a number, not 'on'"), std::string::npos)
        << bad.err;

    EXPECT_EQ(RunVantrel({"eval", "a", "b"}).exitCode, 2);
    EXPECT_EQ(RunVantrel({"eval", "--timeout", "soon"}).exitCode, 2);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
