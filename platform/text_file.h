// The change log's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::platform {

// Why a TextFile could not be opened.
enum class TextFileProblem {
  None,
  InUse,     // held by another open (Windows: also a read-only file)
  NotAFile,  // a folder, symbolic link, device, FIFO or socket: never opened as a log
  System,    // any other failure
};

// The change log's text file: one byte per character (U+0001..U+00FF; any
// other character is written as '?'), written as given: the caller owns
// its line ends; lines read split at LF with a CR right before it dropped. Not shared while open:
// no other open gets it (on POSIX an exclusive lock that RemoveFile and other Quillmark processes
// respect). Only a regular file is ever opened: a symbolic link is not followed, and a device or
// FIFO is refused without being waited on.
class TextFile {
 public:
  TextFile();
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool OpenForWriting(const std::wstring& path);  // create or truncate
  bool OpenForReading(const std::wstring& path);
  // Opens the file for replacing: created when missing, an existing one kept
  // as it is (readable through ReadAt) until StartOver empties it. The file
  // held is the one the path names, so replacing never removes a file that
  // another open holds.
  bool OpenForReplacing(const std::wstring& path);
  // Empties a file opened for replacing and turns to writing.
  bool StartOver();
  // Why the last open failed, and the operating system's text for it (for
  // NotAFile: what the path names, "a folder" for instance).
  TextFileProblem Problem() const;
  const std::wstring& ProblemText() const;
  bool IsOpen() const;
  // The length of the open file, and a read at an offset that leaves the
  // position of ReadString alone: the bytes read (0 at the end or on error).
  std::int64_t Length() const;
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t count);
  bool WriteString(std::wstring_view text);  // buffered
  // Buffers the text however much is buffered already: the next Flush hands
  // all of it to the OS in one write.
  void Buffer(std::wstring_view text);
  bool Flush();  // hands buffered bytes to the OS
  // The bytes the OS has taken since the file was opened, and those plus the
  // bytes buffered: after a failed Flush, the records that ended within the
  // bytes taken are in the file.
  std::uint64_t BytesTaken() const;
  std::uint64_t BytesGiven() const;
  // The system's code for the last write or flush that failed (errno on
  // POSIX, GetLastError on Windows; see os_error.h), 0 when none has.
  int LastError() const;
  // Next line into `line`; false only when nothing is left.
  bool ReadString(std::wstring& line);
  void Close();

 private:
  struct State;
  State* state_;
};

}  // namespace qm::platform
