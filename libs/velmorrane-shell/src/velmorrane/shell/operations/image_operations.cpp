// images: made from RGBA pixels, read back as pixels and size.
#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

Result<Json> from_rgba(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(width, a.integer("width", MAX_IMAGE_SIDE));
  VELMORRANE_TRY(height, a.integer("height", MAX_IMAGE_SIDE));
  const Json* rgba = a.raw("rgba");
  if (rgba == nullptr) return a.invalid("rgba", "missing field `rgba`");
  if (!rgba->is_array())
    return a.invalid("rgba", "invalid type: " + json_type_words(*rgba) + ", expected an array of bytes");
  // A 2 by 3 image needs 2 * 3 * 4 = 24 entries. The count is compared before the copy below, so
  // an array of the wrong length is refused without walking its entries.
  if (rgba->size() != width * height * 4)
    return a.invalid("rgba", "width * height * 4 is " + std::to_string(width * height * 4) + " but " +
                                 std::to_string(rgba->size()) + " bytes were given");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(rgba->size());
  for (const auto& b : *rgba) {
    // The type is tested first because reading a string or an object as a number would throw. A
    // negative entry such as -1 and a fraction such as 1.5 are not unsigned integers and are
    // refused here, as is 256.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
      return a.invalid("rgba", "every entry must be an integer from 0 to 255");
    bytes.push_back(std::uint8_t(b.get<std::uint64_t>()));
  }
  // A width or height of 0 with an empty array gets past the length check, since 0 * 4 is 0. This
  // call is what refuses it.
  auto image = image_from_rgba(std::move(bytes), width, height);
  if (!image) return a.invalid("rgba", image.error());
  // The pixels are moved, not copied, into a shared constant image, so menu items can later show
  // the same buffer. The add still fails when the page is at its bounds.
  VELMORRANE_TRY(id, o.objects.add(c.page, {.owner = {},
                                            .image = std::make_shared<const RgbaImage>(std::move(*image)),
                                            .menu = std::nullopt}));
  return Json(id);
}

Result<Json> rgba(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(image, o.image_arg(a, c, "id"));
  // The pixels go back as an array of numbers, the same form from_rgba takes.
  return Json(image->pixels);
}

Result<Json> size(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(image, o.image_arg(a, c, "id"));
  return Json{{"width", image->width}, {"height", image->height}};
}

}  // namespace

void image_rows(GroupRows& rows) {
  rows.serve("from_rgba", {"rgba", "width", "height"}, answer<from_rgba>);
  rows.refuse("from_bytes", "creating an image from encoded bytes is not supported");
  rows.refuse("from_path", "creating an image from a file is not supported");
  rows.serve("rgba", {"id"}, answer<rgba>);
  rows.serve("size", {"id"}, answer<size>);
}

}  // namespace velmorrane::shell
