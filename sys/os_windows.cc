// 64-bit Windows: the console in UTF-16, files through the wide API, a
// console control handler, and the proxy setting of Internet Options.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "sys/os.h"
#include "sys/pending_name.h"
#include "sys/utf16_windows.h"

namespace wxsave {
namespace {

// Error codes: the errno values that the shared code looks for, and the
// Win32 code negated for everything else, so that its own text is shown.
int errorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return -static_cast<int>(code);
  }
}

int lastError() { return errorOf(GetLastError()); }

// Whether the console of stderr accepted VT mode in setUpConsole.
bool g_terminal_codes = false;

HANDLE handleOf(const NewFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// --- Console ---------------------------------------------------------------

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 to a console as UTF-16, keeping a sequence cut at a buffer's
// end for the next write.
class ConsoleWriter : public std::streambuf {
 public:
  explicit ConsoleWriter(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (pending_.size() >= 4096) sync();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    pending_.append(data, static_cast<size_t>(n));
    if (pending_.size() >= 4096) sync();
    return n;
  }
  int sync() override {
    size_t complete = pending_.size();
    // Back up over an unfinished UTF-8 sequence at the end.
    size_t back = 0;
    while (back < 3 && back < complete &&
           (static_cast<unsigned char>(pending_[complete - 1 - back]) & 0xC0) == 0x80)
      ++back;
    if (back < complete) {
      auto lead = static_cast<unsigned char>(pending_[complete - 1 - back]);
      size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (needed > back + 1) complete -= back + 1;
    }
    std::wstring wide = widen(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(console_, at, static_cast<DWORD>(left), &written, nullptr) || written == 0)
        return -1;
      at += written;
      left -= written;
    }
    return 0;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

// Reads a console as UTF-16 and hands out UTF-8. Ctrl-Z at the start of a
// line is the end of input, as the console's own programs read it.
class ConsoleReader : public std::streambuf {
 public:
  explicit ConsoleReader(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ended_) return traits_type::eof();
    wchar_t wide[1024];
    DWORD read = 0;
    if (!ReadConsoleW(console_, wide, 1024, &read, nullptr) || read == 0) return traits_type::eof();
    if (wide[0] == 0x1A) {
      ended_ = true;
      return traits_type::eof();
    }
    // A surrogate pair may be split over two reads.
    std::wstring text = carry_ + std::wstring(wide, read);
    carry_.clear();
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
      carry_ = text.back();
      text.pop_back();
    }
    buffer_ = narrow(text);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return buffer_.empty() ? underflow() : traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE console_;
  std::string buffer_;
  std::wstring carry_;
  bool ended_ = false;
};

// --- Pending files and the console handler -------------------------------

// The handler runs on a thread of its own and may not allocate, so the
// pending name is kept here in UTF-16, ready for DeleteFileW: filled in the
// buffer the handler doesn't read, then published.
wchar_t g_pending_wide[2][MAX_PATH + 1];
std::atomic<const wchar_t*> g_pending_wide_name{nullptr};
// Set as the handler starts ending the process. From then on no name is
// published (a second publication would refill the buffer it reads).
std::atomic<bool> g_ending{false};
// The status of a run that is over and waits for Enter; -1 before.
std::atomic<int> g_final_status{-1};

void publishPending(const std::string& name) {
  if (g_ending.load()) Sleep(INFINITE);  // the handler is ending the process
  setPendingFile(name);
  const wchar_t* current = g_pending_wide_name.load();
  wchar_t* next = current == g_pending_wide[0] ? g_pending_wide[1] : g_pending_wide[0];
  int n = name.empty()
              ? 0
              : MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), next, MAX_PATH);
  next[n] = L'\0';
  g_pending_wide_name.store(next);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  int status = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      status = 130;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = 129;
      break;
    default:
      return FALSE;
  }
  g_ending.store(true);
  // A doomed file goes with the process; only one that is being named has
  // to be removed here.
  const wchar_t* pending = g_pending_wide_name.load();
  if (pending != nullptr && pending[0] != L'\0') DeleteFileW(pending);
  // ASCII: what the console's code page is makes no difference.
  if (const char* text = interruptText(); text[0] != '\0') {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  }
  // At the final wait the run is complete, and its status stands.
  int final_status = g_final_status.load();
  ExitProcess(static_cast<UINT>(final_status >= 0 ? final_status : status));
}

bool setDoomed(HANDLE handle, bool doomed) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = doomed ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The last part of a path: its folders are the caller's.
std::string lastPart(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Whether Windows takes `name` for a device in any folder: CON, NUL.txt...
bool isDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (base == device) return true;
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// The names Windows refuses or quietly changes, which it would otherwise
// report as a missing path, or create under another name.
// A path's folders are the caller's: only its last part is judged (the
// archive's index may be written in another folder).
int checkWindowsName(const std::string& path) {
  std::string name = lastPart(path);
  if (name.empty() || name.back() == '.' || name.back() == ' ') return -ERROR_INVALID_NAME;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr)
      return -ERROR_INVALID_NAME;
  if (isDeviceName(name)) return -ERROR_INVALID_NAME;
  std::wstring wide = widen(path);
  DWORD full = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full == 0 || full > MAX_PATH) return -ERROR_FILENAME_EXCED_RANGE;
  return 0;
}

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(words[i]));
  LocalFree(words);
  return args;
}

void loadDllsFromSystem32Only() {
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    throw std::runtime_error("cannot limit the DLL search to System32: " + errorText(lastError()));
  // The empty DLL directory drops the current folder from the order of
  // the loads that skip the default directories (a path's own folder).
  if (!SetDllDirectoryW(L""))
    throw std::runtime_error("cannot drop the current folder from the DLL search: " + errorText(lastError()));
  // The delay-loaded ones (windows/delay_imports.cmake) at once, with what
  // they import: a later load of the same name takes the module already
  // loaded, also where a system DLL loads it for itself by a search of its
  // own (the TLS security package loads CRYPT32, which imports bcrypt).
  for (const wchar_t* name : {L"bcrypt.dll", L"CRYPT32.dll", L"WINHTTP.dll"})
    if (LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
      throw std::runtime_error("cannot load " + narrow(name) + " from System32: " + errorText(lastError()));
}

void setUpConsole() {
  // Never destroyed: the standard streams are flushed once more after the
  // last static object is gone, and they would flush into freed buffers.
  if (HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE); isConsole(handle))
    std::cout.rdbuf(new ConsoleWriter(handle));
  if (HANDLE handle = GetStdHandle(STD_ERROR_HANDLE); isConsole(handle)) {
    std::cerr.rdbuf(new ConsoleWriter(handle));
    // The progress meter redraws its line with terminal codes where the
    // console takes them; older consoles refuse VT mode.
    DWORD mode = 0;
    GetConsoleMode(handle, &mode);
    g_terminal_codes = SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  if (HANDLE handle = GetStdHandle(STD_INPUT_HANDLE); isConsole(handle))
    std::cin.rdbuf(new ConsoleReader(handle));
}

void waitIfOwnConsole(int status) {
  DWORD processes[2];
  // A console that others share belongs to a shell or a script.
  if (GetConsoleProcessList(processes, 2) != 1) return;
  // The line goes to the console itself, and only where standard output is
  // that console: into a pipe ("| more") it would wait unseen.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(in) || !isConsole(out)) return;
  g_final_status.store(status);
  std::wstring prompt = widen("按回车键关闭窗口 (press Enter to close this window)\n");
  DWORD written = 0;
  WriteConsoleW(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  FlushConsoleInputBuffer(in);
  wchar_t answer[256];
  DWORD read = 0;
  ReadConsoleW(in, answer, 256, &read, nullptr);
}

std::string errorText(int error) {
  if (error == kNotARegularFile) return "not a regular file";
  if (error >= 0) return std::strerror(error);
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(-error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = length > 0 ? narrow(std::wstring_view(text, length)) : "";
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "Windows error " + std::to_string(-error) : out;
}

std::optional<std::tm> localTime(std::time_t t) {
  // The C runtime reads TZ ("CST-8"), and else the system's time zone.
  std::tm result{};
  if (localtime_s(&result, &t) != 0) return std::nullopt;
  return result;
}

void installInterruptHandler() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int createNewFile(NewFile& file, const std::string& folder, bool text, bool allow_unnamed) {
  file = NewFile{};
  file.text = text;
  file.folder = folder;
  return createUnderFreshName([&](const std::string& candidate) {
    std::string temp = folder + candidate;  // MoveFileExW moves no file across volumes
    // Sharing delete access lets the file be renamed while it is open.
    HANDLE handle = CreateFileW(widen(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError();  // EEXIST for a name in use
    // Published once CREATE_NEW has made it this process's own file: before,
    // an interrupt after a name clash would delete another program's file.
    // The handler's thread can't be held off: an interrupt in the instant
    // between the two leaves this one.
    publishPending(temp);
    file.handle = reinterpret_cast<intptr_t>(handle);
    file.temp_name = temp;
    // Doomed, the system deletes it when the process ends, however it ends.
    file.doomed = allow_unnamed && setDoomed(handle, true);
    if (file.doomed) publishPending("");
    return 0;
  });
}

int writeNewFile(const NewFile& file, std::string_view data) {
  std::string converted;
  if (file.text && data.find('\n') != std::string_view::npos) {
    converted.reserve(data.size() + data.size() / 16);
    for (char c : data) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    data = converted;
  }
  while (!data.empty()) {
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(handleOf(file), data.data(), chunk, &written, nullptr)) return lastError();
    data.remove_prefix(written);
  }
  return 0;
}

int syncNewFile(const NewFile& file) { return FlushFileBuffers(handleOf(file)) ? 0 : lastError(); }

int nameNewFile(NewFile& file, const std::string& name, bool replace) {
  if (int error = checkWindowsName(name); error != 0) return error;
  HANDLE handle = handleOf(file);
  if (file.doomed) {
    publishPending(file.temp_name);  // from here until it has its name
    if (!setDoomed(handle, false)) {
      int error = lastError();
      publishPending("");
      return error;
    }
  }
  // Write-through: the rename is on the disk when the call returns.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(widen(file.temp_name).c_str(), widen(name).c_str(), flags)) {
    int error = lastError();
    // Doomed again, or else pending under its name, to be removed by name
    // (by discardNewFile, or by the handler).
    if (file.doomed) {
      if (setDoomed(handle, true)) {
        publishPending("");
      } else {
        file.doomed = false;
      }
    }
    return error;
  }
  CloseHandle(handle);
  file.handle = -1;
  file.temp_name.clear();
  file.doomed = false;
  publishPending("");
  return 0;
}

void discardNewFile(NewFile& file) {
  if (file.handle != -1) CloseHandle(handleOf(file));
  file.handle = -1;
  if (!file.temp_name.empty() && !file.doomed) DeleteFileW(widen(file.temp_name).c_str());
  if (!file.doomed) publishPending("");
  file.temp_name.clear();
  file.doomed = false;
}

bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool stderrIsTerminal() { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

bool stderrTakesTerminalCodes() { return g_terminal_codes; }

void keepLargeBuffersForReuse() {}

std::optional<SystemProxySetting> systemProxySetting() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  std::optional<SystemProxySetting> setting;
  if (config.lpszProxy != nullptr && config.lpszProxy[0] != L'\0')
    setting = SystemProxySetting{narrow(config.lpszProxy),
                                 config.lpszProxyBypass != nullptr ? narrow(config.lpszProxyBypass) : ""};
  for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
    if (text != nullptr) GlobalFree(text);
  return setting;
}

// --- Scratch files ---------------------------------------------------------

int createScratchFile(intptr_t& handle) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return lastError();
  return createUnderFreshName([&](const std::string& candidate) {
    std::wstring name = std::wstring(folder, length) + widen(candidate);
    HANDLE made = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made == INVALID_HANDLE_VALUE) return lastError();  // EEXIST for a name in use
    handle = reinterpret_cast<intptr_t>(made);
    return 0;
  });
}

int writeScratchFile(intptr_t handle, uint64_t offset, std::string_view data) {
  while (!data.empty()) {
    // Each write says where, so that no file position is shared state.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD piece = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), data.data(), piece, &written, &at)) return lastError();
    data.remove_prefix(written);
    offset += written;
  }
  return 0;
}

int readFileAt(intptr_t handle, uint64_t offset, char* buffer, size_t size, size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, piece, &read, &at)) {
    // Reading at or past the end says so with an error of its own.
    if (GetLastError() != ERROR_HANDLE_EOF) return lastError();
    read = 0;
  }
  got = read;
  return 0;
}

int truncateScratchFile(intptr_t handle) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return lastError();
  return 0;
}

void closeScratchFile(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace wxsave

// --- The archive's record ----------------------------------------------------

namespace wxsave {
namespace {

// The byte that the lock covers: far beyond any data, since a range that
// LockFileEx locks can't be read through other handles, other programs' too.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE recordHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

int openRecordFile(const std::string& path, intptr_t& handle) {
  // A device name opens the device in any folder, and opening one can act
  // on it (a serial port's lines): judged by name first. A folder would be
  // refused as access denied, which tells the user nothing.
  std::wstring wide = widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (isDeviceName(lastPart(path)) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
    return kNotARegularFile;
  // Shared for reading and writing: a second wxsave must get as far as the
  // lock to be told who holds the file.
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  // Any other way to a device or a pipe: \\.\COM1, \\.\pipe\x, CONIN$.
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    return kNotARegularFile;
  }
  handle = reinterpret_cast<intptr_t>(opened);
  return 0;
}

int lockRecordFile(intptr_t handle) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(recordHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return 0;
  DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EAGAIN : errorOf(code);
}

int recordFileSize(intptr_t handle, uint64_t& size) {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(recordHandle(handle), &value)) return lastError();
  size = static_cast<uint64_t>(value.QuadPart);
  return 0;
}

int appendRecordFile(intptr_t handle, std::string_view data) {
  while (!data.empty()) {
    // Both offsets all ones: the write goes to the end of the file.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(recordHandle(handle), data.data(), chunk, &written, &at)) return lastError();
    data.remove_prefix(written);
  }
  return FlushFileBuffers(recordHandle(handle)) ? 0 : lastError();
}

int truncateRecordFile(intptr_t handle, uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(recordHandle(handle), FileEndOfFileInfo, &end, sizeof end))
    return lastError();
  return FlushFileBuffers(recordHandle(handle)) ? 0 : lastError();
}

int recordFileNamed(const std::string& path, intptr_t handle, bool& named) {
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(recordHandle(handle), &held)) return lastError();
  // Opened for no access and shared every way: only to learn which file
  // the name leads to, without disturbing another program that holds it.
  HANDLE at_path = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (at_path == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return errorOf(error);
    named = false;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION there{};
  bool read = GetFileInformationByHandle(at_path, &there) != 0;
  int error = read ? 0 : lastError();
  CloseHandle(at_path);
  if (!read) return error;
  named = held.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
          held.nFileIndexHigh == there.nFileIndexHigh && held.nFileIndexLow == there.nFileIndexLow;
  return 0;
}

void closeRecordFile(intptr_t handle) { CloseHandle(recordHandle(handle)); }

}  // namespace wxsave
