/*
 * Renders the serial port list for people and for programs, and picks one port by its USB serial
 * number. Row and FormatPortList build TAB-separated lines with every device-supplied string
 * passed through Printable. They mark the updater's devices with an asterisk and add a closing
 * legend for it. FormatPortListJson gives the same fields as JSON, with null for a missing COM
 * name or note. InstancePattern builds the device console tool's instance-id pattern from the
 * upper-cased ids and the serial number. FindBySerial accepts a single match only when that
 * pattern can be given to the tool and the port has a COM name.
 */
#include "serial_ports.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "printable_text.h"
#include "selected_devices_tool.h"

namespace dov::flash {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    // ASCII-only upper-casing that ignores the locale: 'a' to 'z' move down by 32 and every other
    // byte is kept.
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  });
  return text;
}

std::string ComName(const TSerialPort& port) {
  // A port with no COM name shows "-" in its column.
  return port.ComNumber ? "COM" + std::to_string(*port.ComNumber) : "-";
}

std::string Row(const TSerialPort& port) {
  std::ostringstream row;
  // What the device says is escaped: the columns are TAB-separated, and
  // the terminal must not take its text for commands.
  using tools::Printable;
  // Two characters either way, so the rows stay aligned whether or not they are marked.
  row << (port.Ours() ? "* " : "  ") << ComName(port) << '\t'
      << Printable(port.DeviceNode);
  if (port.Usb) {
    row << "\tusb " << Printable(port.VendorId) << ':'
        << Printable(port.ProductId);
    if (!port.Serial.empty()) row << "\tserial " << Printable(port.Serial);
    if (!port.Product.empty()) {
      row << "\t\"" << Printable(port.Product) << '"';
    }
  }
  if (!port.Holders.empty()) {
    // Holder names come from the system's process table and are escaped like the device's own
    // text.
    row << "\tbusy: " << Printable(HolderNames(port.Holders));
  }
  return row.str();
}

}  // namespace

std::string TSerialPort::InstancePattern() const {
  // Without a serial number no pattern can single the device out; ResetPattern then falls back to
  // the hardware id.
  if (!Usb || Serial.empty()) return {};
  // Ids "1fc9" and "0083" with serial "ABC" give @USB\VID_1FC9&PID_0083\ABC.
  return "@USB\\VID_" + Upper(VendorId) + "&PID_" + Upper(ProductId) + "\\" +
         Serial;
}

std::string TSerialPort::ResetPattern() const {
  const std::string instance = InstancePattern();
  // The fallback names every attached device of the updater, not just this one.
  return instance.empty() ? kDeviceHardwareId : instance;
}

std::string FormatPortList(const TPortList& list) {
  std::string text;
  for (const TSerialPort& port : list.Ports) text += Row(port) + "\n";
  // The empty-list line is still followed by the note when one is present.
  if (list.Ports.empty()) text += "no serial ports found\n";
  if (!list.Note.empty()) text += "note: " + list.Note + "\n";
  // The legend is printed only when some row carries the star.
  if (std::any_of(list.Ports.begin(), list.Ports.end(),
                  [](const TSerialPort& p) { return p.Ours(); })) {
    text += std::string("* a device of the updater (USB ") + kDeviceVendorId +
            ":" + kDeviceProductId + ")\n";
  }
  return text;
}

std::string FormatPortListJson(const TPortList& list) {
  nlohmann::json ports = nlohmann::json::array();
  for (const TSerialPort& port : list.Ports) {
    nlohmann::json row{
        {"com", port.ComNumber ? nlohmann::json(ComName(port)) : nullptr},
        {"device", port.DeviceNode},
        {"usb", port.Usb},
        {"updater_device", port.Ours()},
    };
    // holders is always an array, empty when nobody has the port open.
    row["holders"] = nlohmann::json::array();
    for (const TPortHolder& holder : port.Holders) {
      row["holders"].push_back({{"pid", holder.Pid}, {"name", holder.Name}});
    }
    // USB fields appear only on USB ports.
    if (port.Usb) {
      row["vendor_id"] = port.VendorId;
      row["product_id"] = port.ProductId;
      row["serial"] = port.Serial;
      row["product"] = port.Product;
    }
    ports.push_back(std::move(row));
  }
  nlohmann::json out{{"ports", std::move(ports)}};
  out["note"] =
      list.Note.empty() ? nlohmann::json(nullptr) : nlohmann::json(list.Note);
  // Indented by 2; invalid UTF-8 from device strings is replaced instead of making dump throw.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

std::optional<TSerialPort> FindBySerial(const TPortList& list,
                                        const std::string& serial,
                                        std::string& error) {
  std::vector<const TSerialPort*> found;
  std::string seen;
  for (const TSerialPort& port : list.Ports) {
    if (port.Usb && port.Serial == serial) found.push_back(&port);
    // Every USB serial number is gathered so that the error can show what was found.
    if (port.Usb && !port.Serial.empty()) {
      seen += "\n  " + port.Serial + " on " + ComName(port) + " (" +
              port.DeviceNode + ")";
    }
  }
  // The tool check comes first, so a single match whose pattern cannot be given to the tool is
  // refused even when it has a COM name.
  if (found.size() == 1 && !ToolCanName(found.front()->InstancePattern())) {
    error = "the serial number " + serial +
            " holds characters that cannot be given to the device console "
            "tool as they are, so the device cannot be reset alone; reset it "
            "by hand and flash it with --port and --no-reset";
  } else if (found.size() == 1 && found.front()->ComNumber) {
    return *found.front();
  } else if (found.size() == 1) {
    error = "the device with serial number " + serial + " (" +
            found.front()->DeviceNode +
            ") has no COM name: link it as comN in the DOS-device directory";
  } else {
    error = (found.empty() ? "no device has serial number "
                           : "more than one device has serial number ") +
            serial + "; USB serial numbers found:" +
            (seen.empty() ? std::string(" none") : seen);
    // The note explains why the list may be incomplete, which can explain the miss.
    if (!list.Note.empty()) error += "\n(" + list.Note + ")";
  }
  return std::nullopt;
}

}  // namespace dov::flash
