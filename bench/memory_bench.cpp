// Memory per loaded item: the engine started on a generated configuration of 10,000 items (each a rule
// holding a sub-rule with a target-registry check, a registry check and a resource check, with their
// tests), measured once its first pass is over and the worker waits. Two measures of what the load added:
// the bytes of every C++ allocation still held (a counting operator new in this program), and the heap in
// use by everything, SQLite included (mallinfo2).
//
// Figure (scripts/bench.sh): counter heap_bytes_per_item of memory/loaded_items, at most 2048.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/bench_support.h"

// Every C++ allocation of the program, counted by its usable size while it is held.
namespace {
std::atomic<long long> g_liveBytes{0};

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align)
{
    const std::size_t a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (!p) throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}

void Release(void* p) noexcept
{
    if (!p) return;
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_items = 10000;

long long HeapInUse()
{
    malloc_trim(0);
    return static_cast<long long>(mallinfo2().uordblks);
}

void BM_LoadedItems(benchmark::State& state)
{
    for (auto _ : state) {
        ScratchDir dir;
        Engine engine(true);
        ConfigOptions options;
        options.items = g_items;
        options.shape = ItemShape::kRuleTree;
        SeedValues(engine.host, options);
        const std::string path = dir.File("vtl.xml");
        WriteFileInPlace(path, GenerateConfig(options));
        engine.SetConfigLocation(path);

        const long long objects0 = g_liveBytes.load();
        const long long heap0 = HeapInUse();
        if (!engine.Start()) {
            state.SkipWithError("the engine does not start");
            break;
        }
        engine.AwaitWorkerIdle();
        const long long objects = g_liveBytes.load() - objects0;
        const long long heap = HeapInUse() - heap0;
        engine.Stop();

        state.counters["items"] = options.items;
        state.counters["object_bytes_per_item"] = static_cast<double>(objects) / options.items;
        state.counters["heap_bytes_per_item"] = static_cast<double>(heap) / options.items;
    }
}

}  // namespace

BENCHMARK(BM_LoadedItems)->Name("memory/loaded_items")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (TakeSmokeFlag(argc, argv)) g_items = 200;
    const int result = RunBenchmarks(argc, argv);
    return result;
}
