// A fixture that the freestanding check must refuse: the vector takes its
// bytes from a heap, which no DOS build has.
#include <vector>

int count_up(int n) {
  std::vector<int> numbers;
  for (int i = 0; i < n; ++i) numbers.push_back(i);
  return static_cast<int>(numbers.size());
}
