/*
 * Turns the raw bytes of one mail into a Mail with the help of GMime. The message is parsed into a
 * tree that is walked twice: first to find the text to show, then to name what was left out, which
 * needs the first walk's result. The walks are callbacks that get their state through an untyped
 * pointer. Sender, subject, id and date are read from the same tree, and everything kept is copied
 * out before the tree is released at the end of the parse.
 */
#include "store/mail/mime_mail.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

#include "store/failure.h"

namespace store {

namespace {

// GObjects released when they go.
struct Unref {
  // A unique_ptr calls its deleter for non-null pointers only, so a GMime call that gave null can
  // be held in Owned and tested afterwards.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

void start_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

bool is_type(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* content = g_mime_object_get_content_type(object);
  return content != nullptr && g_mime_content_type_is_type(content, type, subtype);
}

bool is_attachment(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

// What the walk over the parts found.
struct Parts {
  // Borrowed from the message's tree: these hold no reference and are good only while the message
  // lives.
  GMimePart* text = nullptr;
  GMimeObject* text_parent = nullptr;
  bool html = false;
};

// Called for the parts in the order they stand in the mail, so the first fitting one wins. The
// html mark is set whether or not a text was found, but it matters only for the wording of a
// refusal.
void find_text(GMimeObject* parent, GMimeObject* part, gpointer data) {
  Parts& parts = *static_cast<Parts*>(data);
  if (!GMIME_IS_PART(part)) return;
  if (is_type(part, "text", "html")) parts.html = true;
  if (parts.text == nullptr && is_type(part, "text", "plain") && !is_attachment(part)) {
    parts.text = GMIME_PART(part);
    parts.text_parent = parent;
  }
}

// The decoded bytes of a part's content written to a stream.
void write_content(GMimePart* part, GMimeStream* to) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content != nullptr) g_mime_data_wrapper_write_to_stream(content, to);
  g_mime_stream_flush(to);
}

// Counts by writing to a stream that discards the bytes and keeps their number, so a large
// attachment is not gathered in memory. What is no plain part, such as an enclosed message, is
// counted as it is written out, headers included.
std::size_t decoded_size(GMimeObject* object) {
  const Owned<GMimeStream> counter(g_mime_stream_null_new());
  if (GMIME_IS_PART(object)) {
    write_content(GMIME_PART(object), counter.get());
  } else {
    g_mime_object_write_to_stream(object, nullptr, counter.get());
  }
  return GMIME_STREAM_NULL(counter.get())->written;
}

// The file name when there is a non-empty one, else the type, as "image/png"; a part without a
// type counts as text/plain, the default in MIME.
std::string part_name(GMimeObject* object) {
  if (GMIME_IS_PART(object)) {
    if (const char* file = g_mime_part_get_filename(GMIME_PART(object)); file && *file) {
      return file;
    }
  }
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr) return "text/plain";
  // GMime hands over a newly allocated string here; it is freed after the return value has been
  // copied from it.
  const std::unique_ptr<char, GFree> name(g_mime_content_type_get_mime_type(type));
  return name.get();
}

struct Leftovers {
  const Parts* parts;
  std::string lines;
};

void name_leftover(GMimeObject* parent, GMimeObject* part, gpointer data) {
  Leftovers& left = *static_cast<Leftovers*>(data);
  // A multipart is only a container; the walk brings its children here one by one.
  if (GMIME_IS_MULTIPART(part)) return;
  if (part == GMIME_OBJECT(left.parts->text)) return;
  // The other renderings of the text, as an HTML beside it, say the same.
  if (parent != nullptr && parent == left.parts->text_parent &&
      is_type(parent, "multipart", "alternative")) {
    return;
  }
  left.lines += "[bijlage weggelaten: " + part_name(part) + ", " +
                std::to_string(decoded_size(part)) + " bytes]\n";
}

// Bytes run from the transfer decoding through the charset filter into memory. UTF-8 and US-ASCII,
// in whatever case they are spelled, need no conversion, nor does a part that names no charset.
std::string text_of(GMimePart* part) {
  const Owned<GMimeStream> memory(g_mime_stream_mem_new());
  const Owned<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  if (charset != nullptr && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
      g_ascii_strcasecmp(charset, "us-ascii") != 0) {
    // An unknown charset leaves the bytes as they are: what is no UTF-8
    // then becomes "?" in code page 437.
    if (GMimeFilter* convert = g_mime_filter_charset_new(charset, "UTF-8")) {
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert);
      // The stream took a reference of its own, so ours is dropped.
      g_object_unref(convert);
    }
  }
  // The flush at the end of this call pushes out what the filter still holds; without it the end
  // of the text could be missing below.
  write_content(part, filtered.get());
  const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string sender_call(GMimeMessage* message) {
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) < 1) return {};
  InternetAddress* address = internet_address_list_get_address(from, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(address)) return {};
  const char* text = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
  if (text == nullptr) return {};
  const std::string_view whole(text);
  const std::string_view local = whole.substr(0, whole.rfind('@'));
  return is_callsign(local) ? std::string(local) : std::string();
}

std::optional<Stamp> date_of(GMimeMessage* message) {
  GDateTime* date = g_mime_message_get_date(message);
  if (date == nullptr) return std::nullopt;
  // The message owns the date it gave, while this converted one is ours to release. The zone is
  // that of the process, so TZ decides the hour.
  GDateTime* local = g_date_time_to_local(date);
  if (local == nullptr) return std::nullopt;
  const Stamp stamp{g_date_time_get_day_of_month(local), g_date_time_get_month(local),
                    g_date_time_get_year(local) % 100, g_date_time_get_hour(local),
                    g_date_time_get_minute(local)};
  g_date_time_unref(local);
  return stamp;
}

}  // namespace

// Compares ASCII ranges directly, so the locale has no say. "2e0abc" passes; "user123" is too
// long, "info" has no digit and "123456" ends in one.
bool is_callsign(std::string_view text) {
  if (text.size() < 3 || text.size() > 6) return false;
  bool digit = false;
  for (const char c : text) {
    const bool is_digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!is_digit && !letter) return false;
    digit = digit || is_digit;
  }
  const char last = text.back();
  return digit && !(last >= '0' && last <= '9');
}

Mail parse_mime_mail(std::string_view raw) {
  start_gmime();
  const Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  const Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  const Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message || g_mime_message_get_mime_part(message.get()) == nullptr) {
    throw Failure{"not a mail"};
  }
  Parts parts;
  g_mime_message_foreach(message.get(), find_text, &parts);
  if (parts.text == nullptr) {
    throw Failure{parts.html ? "an HTML-only mail, which the box cannot show; send it as plain "
                               "text"
                             : "a mail without a text/plain part"};
  }
  Mail mail;
  mail.message.body = text_of(parts.text);
  // Must come after the first walk: name_leftover tells the chosen text from the rest by its
  // pointer and its parent.
  Leftovers left{&parts, {}};
  g_mime_message_foreach(message.get(), name_leftover, &left);
  if (!left.lines.empty()) {
    // Ends an unfinished last line first, so that one blank line parts the text from the list: "5"
    // becomes "5", an empty line, then the first "[bijlage".
    if (!mail.message.body.empty() && mail.message.body.back() != '\n') mail.message.body += '\n';
    mail.message.body += "\n" + left.lines;
  }
  if (const char* subject = g_mime_message_get_subject(message.get())) {
    mail.message.subject = subject;
  }
  if (const char* id = g_mime_message_get_message_id(message.get())) mail.message_id = id;
  mail.message.from = sender_call(message.get());
  mail.date = date_of(message.get());
  return mail;
}

}  // namespace store
