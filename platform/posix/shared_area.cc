#include "platform/shared_area.h"

#include "platform/posix/named_file.h"

namespace obrinda::platform {
namespace {

class FileArea final : public SharedArea {
 public:
  explicit FileArea(std::unique_ptr<NamedFile> file) : file_(std::move(file)) {}

  ByteSpan bytes() const override { return file_->bytes(); }
  bool existed() const override { return file_->existed(); }
  bool TryClaim() override { return file_->TryClaim(); }
  void ReleaseClaim() override { file_->ReleaseClaim(); }

 private:
  const std::unique_ptr<NamedFile> file_;
};

std::unique_ptr<SharedArea> Map(std::string_view name, size_t size, NamedFile::IfAbsent if_absent) {
  auto file = NamedFile::Open(NamedFilePath("area", name), size, if_absent);
  return file ? std::make_unique<FileArea>(std::move(file)) : nullptr;
}

}  // namespace

std::unique_ptr<SharedArea> SharedArea::Open(std::string_view name) {
  return Map(name, 0, NamedFile::IfAbsent::kFail);
}

std::unique_ptr<SharedArea> SharedArea::Create(std::string_view name, size_t size) {
  return Map(name, size, NamedFile::IfAbsent::kCreate);
}

}  // namespace obrinda::platform
