// What a test can learn of its own process, and waiting for a condition.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace obrinda::test {

// Polls until the condition holds. The limit only ends a test that has failed already.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition,
                              std::chrono::seconds limit = std::chrono::seconds(60));

// Whether the call came back within the limit, on the machine's own clock, which tests never move.
// It always waits for the call.
[[nodiscard]] bool ReturnsWithin(std::chrono::milliseconds limit,
                                 const std::function<void()>& call);

// A joined thread stays listed for a moment, so compare the thread count within Eventually.
int ThreadCount();
int DescriptorCount();
// How often the threads whose names begin so have gone to sleep; -1 when there is no such thread.
int SleepCount(const std::string& thread_name);
// A thread that waits for a processor is not asleep, so a loaded machine doesn't mislead this.
bool OtherThreadsSleep();
// What is allocated at this moment. Only a sanitizer knows it exactly; without one it is 0.
size_t HeapBytes();

// The path of a module or program that was built for the tests.
std::string BesideProgram(const std::string& name);

}  // namespace obrinda::test
