/*
 * Builds tensors whose elements are owned, borrowed or allocated by the runtime, and exchanges
 * them with a model run. The factories report no errors; value() checks the shape against the
 * elements and creates a runtime value over the same memory, without a copy. In the other
 * direction, adopt() takes over a value the runtime made and reads its type, shape and buffer.
 * Element access goes through storage(), which picks the buffer by kind_.
 */
#include "neural/tensor.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>
#include <limits>

#include "neural/onnx_runtime.h"

namespace tv {

namespace {

// Product of the dimensions, or -1 when a dimension is negative or the product overflows.
int64_t elementCount(const std::vector<int64_t>& shape) {
  // Starting at 1 gives a scalar (empty shape) one element; {2, 3, 4} runs through 2, 6, 24.
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return -1;
    // Dividing the limit by d tests the product before it is formed, since signed overflow is
    // undefined. The zero test keeps the division valid.
    if (d != 0 && n > std::numeric_limits<int64_t>::max() / d) return -1;
    n *= d;
  }
  return n;
}

}  // namespace

size_t TensorElementSize(TensorType type) {
  switch (type) {
    case TensorType::Float:
    case TensorType::Int32:
      return 4;
    case TensorType::Int64:
      return 8;
    case TensorType::Bool:
      return 1;
  }
  // Reached only by a value outside the enumerators; a nonzero result keeps the division in size()
  // valid.
  return 1;
}

void Tensor::ValueDeleter::operator()(ort::OrtValue* v) const { ort::GetApi().ReleaseValue(v); }

// Members are destroyed in reverse order of declaration, so value_ is released before the bytes_
// it may point into.
Tensor::~Tensor() = default;

template <typename T>
Tensor Tensor::owning(TensorType type, std::vector<int64_t> shape, std::vector<T> data) {
  Tensor t;
  t.kind_ = Kind::Owned;
  t.type_ = type;
  t.shape_ = std::move(shape);
  t.bytes_.resize(data.size() * sizeof(T));
  // An empty vector may have a null data(), which memcpy does not accept even for zero bytes.
  if (!data.empty()) std::memcpy(t.bytes_.data(), data.data(), t.bytes_.size());
  return t;
}

Tensor Tensor::Floats(std::vector<int64_t> shape, std::vector<float> data) {
  return owning(TensorType::Float, std::move(shape), std::move(data));
}
Tensor Tensor::Int64s(std::vector<int64_t> shape, std::vector<int64_t> data) {
  return owning(TensorType::Int64, std::move(shape), std::move(data));
}
Tensor Tensor::Int32s(std::vector<int64_t> shape, std::vector<int32_t> data) {
  return owning(TensorType::Int32, std::move(shape), std::move(data));
}
Tensor Tensor::Bools(std::vector<int64_t> shape, std::vector<uint8_t> data) {
  return owning(TensorType::Bool, std::move(shape), std::move(data));
}

Tensor Tensor::Zeros(TensorType type, std::vector<int64_t> shape) {
  Tensor t;
  t.kind_ = Kind::Owned;
  t.type_ = type;
  int64_t n = elementCount(shape);
  t.shape_ = std::move(shape);
  // A shape that cannot be allocated stays without elements; the run reports the mismatch.
  if (n > 0 && static_cast<uint64_t>(n) <= std::numeric_limits<size_t>::max() / 8) {
    // The bound above divides by 8, the widest element size, so this product cannot wrap for any
    // type.
    t.bytes_.assign(static_cast<size_t>(n) * TensorElementSize(type), std::byte{0});
  }
  return t;
}

Tensor Tensor::ViewFloats(std::vector<int64_t> shape, std::span<float> data) {
  Tensor t;
  t.kind_ = Kind::View;
  t.type_ = TensorType::Float;
  t.shape_ = std::move(shape);
  t.view_ = std::as_writable_bytes(data);
  return t;
}

std::span<std::byte> Tensor::storage() {
  switch (kind_) {
    case Kind::Owned:
      return bytes_;
    case Kind::View:
      return view_;
    case Kind::RuntimeOwned:
      return runtimeData_;
    case Kind::Slot:
      break;
  }
  return {};
}

std::span<const std::byte> Tensor::storage() const { return const_cast<Tensor*>(this)->storage(); }

size_t Tensor::size() const { return empty() ? 0 : storage().size() / TensorElementSize(type_); }

Result<ort::OrtValue*> Tensor::value(const std::string& name) {
  if (value_) return value_.get();
  // A null value is not an error here: it stands for an output slot still to be filled.
  if (empty()) return static_cast<ort::OrtValue*>(nullptr);
  int64_t n = elementCount(shape_);
  if (n < 0 || static_cast<uint64_t>(n) != size()) {
    return Error(
        fmt::format("张量 {} 的形状 [{}] 与 {} 个元素不符", name, fmt::join(shape_, " "), size()));
  }
  std::span<std::byte> bytes = storage();
  // The runtime wants a non-null buffer even for a tensor without elements.
  static std::byte none[8];
  void* data = bytes.empty() ? none : bytes.data();
  ort::OrtValue* v = nullptr;
  if (Status s = ort::Check(ort::GetApi().CreateTensorWithDataAsOrtValue(
          ort::CpuMemory(), data, bytes.size(), shape_.data(), shape_.size(),
          static_cast<int>(type_), &v));
      !s) {
    return Error::Wrap(fmt::format("张量 {}: ", name), s.error());
  }
  value_.reset(v);
  return v;
}

Status Tensor::adopt(ort::OrtValue* v) {
  // Ownership is taken before any call that can fail, so v is released with the tensor on the
  // early returns too.
  value_.reset(v);
  kind_ = Kind::RuntimeOwned;
  const ort::Api& api = ort::GetApi();
  ort::OrtTensorTypeAndShapeInfo* info = nullptr;
  if (Status s = ort::Check(api.GetTensorTypeAndShape(v, &info)); !s) return s;
  std::unique_ptr<ort::OrtTensorTypeAndShapeInfo, void (*)(ort::OrtTensorTypeAndShapeInfo*)> guard(
      info, api.ReleaseTensorTypeAndShapeInfo);
  int elementType = 0;
  size_t rank = 0, count = 0;
  if (Status s = ort::Check(api.GetTensorElementType(info, &elementType)); !s) return s;
  if (Status s = ort::Check(api.GetDimensionsCount(info, &rank)); !s) return s;
  // Sized before the next call, which writes rank dimensions into it.
  shape_.assign(rank, 0);
  if (Status s = ort::Check(api.GetDimensions(info, shape_.data(), rank)); !s) return s;
  if (Status s = ort::Check(api.GetTensorShapeElementCount(info, &count)); !s) return s;
  switch (elementType) {
    case static_cast<int>(TensorType::Float):
    case static_cast<int>(TensorType::Int32):
    case static_cast<int>(TensorType::Int64):
    case static_cast<int>(TensorType::Bool):
      type_ = static_cast<TensorType>(elementType);
      break;
    default:
      return Error(fmt::format("不支持的输出元素类型 {}", elementType));
  }
  void* data = nullptr;
  if (Status s = ort::Check(api.GetTensorMutableData(v, &data)); !s) return s;
  // The buffer belongs to v and stays valid only while value_ holds it. A {2, 3} float output
  // spans 6 * 4 = 24 bytes.
  runtimeData_ = {static_cast<std::byte*>(data), count * TensorElementSize(type_)};
  return Ok();
}

}  // namespace tv
