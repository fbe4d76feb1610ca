// Evaluating a file check whose file did not change: a calibration check and a sample-tune check, each
// evaluated once to read its file, then again and again with nothing changed. The engine reaches files
// through platform::GetEnv(), here a CountingEnv over the real one; besides, this program
// counts every file the process opens (open, openat, fopen, from any library), which also shows what the
// host's file acceptance query does.
//
// Figures: file_check_calibration and file_check_sample_tune, reads_per_evaluation 0.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "bench/bench_support.h"
#include "checks/file_check.h"
#include "checks/method_file_reader.h"
#include "checks/registry_edit.h"
#include "model/tests.h"
#include "registry_store/hive.h"
#include "platform/env.h"
#include "platform/fault/counting_env.h"
#include "platform/overlay_env.h"
#include "platform/testing/open_count.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

std::string RecordDate(std::time_t when, bool date)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[32];
    if (date)
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return text;
}

struct FileCheckFixture {
    FileCheckFixture()
        : hive(platform::CreateMemoryHive()),
          scopedRegistry(platform::SystemEnvSettings().WithRegistry(*hive)),
          scopedFs(counting)
    {
        host.Install();
        host.SetTraceLevels(0, 0);
        host.SetCaptureTrace(false);
        host.SetParamMode(0);
        const std::time_t yesterday = std::time(nullptr) - 86400;
        const std::string calibration = dir.File("Quant.cal");
        WriteFileInPlace(calibration, "[Calibration]\nMass=1\n[DateTime]\nTime=" + RecordDate(yesterday, false) +
                                          "\nDate=" + RecordDate(yesterday, true) + "\n");
        std::string start, end;
        TuneSectionMarkers(0, true, start, end);
        const std::string tune = dir.File("Quant.ipr");
        WriteFileInPlace(tune, start + "\nSourceAutoTuned,1\nSourceTuneTime," + RecordDate(yesterday, false) +
                                   "\nSourceTuneDate," + RecordDate(yesterday, true) + "\n" + end + "\n");
        CRegistryEdit key;
        if (!key.Open(platform::kRootLocalMachine, MethodFilesKeyPath(), 0x2001F) ||
            !key.WriteValue("Type of analysis", "Quant") ||
            !key.WriteValue("Type of analysis:Quant:Calibration Method", calibration.c_str()) ||
            !key.WriteValue("Type of analysis:Quant:Sample Tune Method", tune.c_str()))
            throw std::runtime_error("the method files cannot be registered");
    }
    ~FileCheckFixture() { host.Uninstall(); }

    ScratchDir dir;
    std::unique_ptr<platform::Registry> hive;
    platform::ScopedOverlay scopedRegistry;
    platform::CountingEnv counting;  // over the Env with the registry
    platform::ScopedEnv scopedFs;
    standalone::StandaloneHost host;
};

void Unchanged(const char* figure, const char* type, const char* option)
{
    FileCheckFixture f;
    FileCheck check(type, option, true);
    check.SetTest(boost::make_shared<NumericTest>(30.0, TEST_LE));
    // The first evaluations read the file while the check's change detectors take in the file's time
    // and path one at a time; from then on nothing has changed.
    int reads = -1;
    for (int i = 0; i < 5 && reads != f.counting.Reads(); ++i) {
        reads = f.counting.Reads();
        if (!check.Apply()) throw std::runtime_error("the check does not pass");
    }
    const int reads0 = f.counting.Reads();
    const int stats0 = f.counting.Stats();
    const long opens0 = platform::testing::ProcessOpens();
    const int evaluations = 1000;
    bool ok = true;
    for (int i = 0; i < evaluations; ++i) ok = check.Apply() && ok;
    if (!ok) throw std::runtime_error("an evaluation failed");
    const double n = evaluations;
    Emit(figure, 1,
         {{"reads_per_evaluation", (f.counting.Reads() - reads0) / n},
          {"stats_per_evaluation", (f.counting.Stats() - stats0) / n},
          {"process_opens_per_evaluation", static_cast<double>(platform::testing::ProcessOpens() - opens0) / n}});
}

}  // namespace

int main(int argc, char** argv)
{
    ParseBenchArgs(argc, argv);  // the runs are short either way
    try {
        Unchanged("file_check_calibration", "INSTRUMENT_CALIBRATION", "");
        Unchanged("file_check_sample_tune", "SAMPLE_TUNE", "Pos");
    } catch (const std::exception& e) {
        std::cerr << "file_check_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
