// One visitor out of several lambdas, for std::visit over the variants of the models.
#pragma once

namespace kavix {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace kavix
