#pragma once

#include <exception>
#include <string>

namespace vornex {

// Every failure in Vornex is an exception that carries a message for the user;
// the application shows it in a message box and goes on.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

// A text that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operation refused in the current state, such as a value outside a control's range.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// File creation and writing errors.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// The window shows the stream's own text; a tool tells the file and the system's reason.
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
    EWriteError(const std::string& fileName, const std::string& reason)
        : Exception("Stream write error"), FFileMessage("Cannot write file \"" + fileName + "\". " + reason)
    {
    }
    const std::string& FileMessage() const noexcept { return FFileMessage.empty() ? Message() : FFileMessage; }

private:
    std::string FFileMessage;
};

// No usable printer.
class EPrinter : public Exception {
public:
    using Exception::Exception;
};

} // namespace vornex
