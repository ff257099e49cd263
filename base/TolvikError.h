// TolvikError: the one error base of the project.
//
// Every error the app throws derives from it; description() is the text the user sees.
// Plain C++ so the Qt-free core can throw it too. Nested error classes of later
// types (K8sClient::ClientError, KubeconfigParser::ParseError, ...) derive from it.
//
//   try { ... } catch (const tolvik::TolvikError& e) { show(e.description()); }
#pragma once

#include <exception>
#include <string>

namespace tolvik {

class TolvikError : public std::exception {
public:
    TolvikError() = default;
    explicit TolvikError(std::string description) : m_description(std::move(description)) {}

    // The user-facing text, in plain English.
    [[nodiscard]] virtual std::string description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

protected:
    void setDescription(std::string text) { m_description = std::move(text); }

private:
    std::string m_description;
};

// Thrown by a task whose cancellation handle was cancelled. Never shown to the user:
// catch it at the top of each task and end silently.
class CancellationError final : public TolvikError {
public:
    CancellationError() : TolvikError("The operation was cancelled.") {}
};

// True when the exception is an E (or derives from it).
template <class E>
[[nodiscard]] bool holdsError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// True when the exception is a cancellation (the only error that is never reported).
[[nodiscard]] inline bool isCancellation(const std::exception_ptr& error) { return holdsError<CancellationError>(error); }

// The user-facing text of any exception: description() for our errors, what() otherwise.
[[nodiscard]] inline std::string describe(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const TolvikError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

} // namespace tolvik
