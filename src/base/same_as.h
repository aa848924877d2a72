// The one type test the contracts' concepts need, without the standard
// library, which the DLL does not link.
#pragma once

namespace icon
{

namespace detail
{
template <class T, class U> inline constexpr bool kSame = false;
template <class T> inline constexpr bool kSame<T, T> = true;
} // namespace detail

template <class T, class U>
concept SameAs = detail::kSame<T, U>;

} // namespace icon
