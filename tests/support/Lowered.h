#pragma once
// Sets a limit for a scope and puts the one before back.

namespace twtest {

template <typename T>
class Lowered {
public:
    Lowered(T& limit, T value) : limit(limit), saved(limit) { limit = value; }
    ~Lowered() { limit = saved; }
    Lowered(const Lowered&) = delete;
    Lowered& operator=(const Lowered&) = delete;

private:
    T& limit;
    T saved;
};

} // namespace twtest
