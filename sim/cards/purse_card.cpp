// The simulated purse card proper (CLA A0).
//
// Files (selection by identifier: P1 00 a file of the current directory, 01 or 02 a directory,
// which becomes the current one; 03 00 back to the parent; the files of the directories above
// are found too):
//   0000 root (byte 20 of its selection data: 02 when the card can verify a PIN)
//     4000 identification file (selection data CC .. .. .. 6A; 87 bytes: track 1 image, the
//          date from the low nibble of byte 83, the PIN block format in byte 87)
//     3000 application directory (entry size and count in selection bytes 4 and 5; record 1)
//     5000 purse entry
//     AI   purse application (01 F1), AI+30 the purse (02 F1; selection data C8 with expiry,
//          currency and counter; content: the balance)
//          AI|20 key file (byte 9: key mask), AI|fb purse files (C4, purse id, status, expiry,
//          balance), 5260 purse file of key file 62, AI|40 log file (24-byte entries)
//     8000 card application entry, 8300 its directory (label records), data files (TLV)
// Every selection answers 61 xx; GET RESPONSE (A0 C0) gives 85, the length and the data.
// Protected commands carry the MAC input and the MAC (see key_routes.h): UPDATE BINARY of a
// purse file debits it, UPDATE RECORD of the log file adds an entry, INS 04 in the purse
// application invalidates the purse.
#include "cards/purse_card.h"

#include <algorithm>

#include "cards/card_bytes.h"
#include "cards/card_kinds.h"
#include "cards/sam.h"
#include "cards/statement_words.h"
#include "core/pin_block.h"

namespace sim {
namespace {

// Turns a card description into a tree of file nodes and answers APDUs against it. respond()
// parses each command and dispatches it: select() moves the current directory and file and leaves
// selection data in pending_ for GET RESPONSE, and the read commands work on the selected file.
// The protected commands need a challenge fetched first and pass through checkProtected(), which
// derives a session key and checks the MAC before balance, log or validity change. The session key
// and the data of the last debit are kept, since the proof command computes from both. The
// statement reader at the end fills the description from scenario lines.
constexpr uint16_t kTkr2PurseFile = 0x5260;
constexpr uint16_t kSwSecurity = 0x6682;  // a MAC that does not verify

// Big-endian; the top byte of v is dropped, so callers keep values below 0x1000000. The vector
// must already hold at + 3 bytes.
void Put3(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    (*out)[at] = static_cast<uint8_t>(v >> 16);
    (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
    (*out)[at + 2] = static_cast<uint8_t>(v);
}

// The counterpart of Put3. It reads three bytes without a length check, so the caller checks the
// size first, as debit() does.
uint32_t Get3(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

// A date YYMMDD as the card codes it: year bits 15-9, month 8-5, day 4-0.
uint16_t PackedDate(const std::string& yymmdd) {
    // 271231 gives 27 << 9 = 0x3600, 12 << 5 = 0x0180 and 31 = 0x001F, together 0x379F. std::stoi
    // throws on text that is not a number; the statement reader lets only six digits through.
    const int yy = std::stoi(yymmdd.substr(0, 2)), mm = std::stoi(yymmdd.substr(2, 2)),
              dd = std::stoi(yymmdd.substr(4, 2));
    return static_cast<uint16_t>(yy << 9 | mm << 5 | dd);
}

// Digits (and D, F) packed two to a byte; an odd count is padded with F.
std::vector<uint8_t> PackNibbles(std::string nibbles) {
    // Three digits 123 become 123F and so the two bytes 12 3F.
    if (nibbles.size() % 2 != 0) nibbles += 'F';
    return HexBytes(nibbles);
}

}  // namespace

std::vector<uint8_t> PurseCardSpec::identificationFile() const {
    // Within the limits of the pan and name statements this is at most 22 + 19 + 26 = 67
    // characters, so the text never reaches the date bytes written from index 82 on.
    const std::string track = "%B" + pan + "^" + name + "^" + expiry + service + "0000000000?";
    std::vector<uint8_t> file(track.begin(), track.end());
    file.resize(87, 0x00);
    // The date's six digits from the low nibble of byte 83; the PIN block format in byte 87.
    const auto digit = [this](size_t i) { return static_cast<uint8_t>(date[i] & 0x0F); };
    file[82] = digit(0);
    file[83] = static_cast<uint8_t>(digit(1) << 4 | digit(2));
    file[84] = static_cast<uint8_t>(digit(3) << 4 | digit(4));
    file[85] = static_cast<uint8_t>(digit(5) << 4);
    file[86] = static_cast<uint8_t>(pinFormat & 0x0F);
    return file;
}

std::shared_ptr<BasicCard> PurseCardSpec::build(const Scenario& scenario) const {
    // A null result means there is no module to share keys with; the card then takes Class01 and
    // default-constructed keys.
    const SamSpec* sam = SamSpec::Of(scenario);
    return std::make_shared<PurseCard>(*this, sam ? sam->kind : keys::SamKind::Class01,
                                       sam ? sam->keys : keys::SamKeys{});
}

// ---------------------------------------------------------------------------------------------

PurseCard::PurseCard(const PurseCardSpec& spec, keys::SamKind kind, const keys::SamKeys& keys)
    : BasicCard(spec.atr),
      spec_(spec),
      kind_(kind),
      keys_(keys),
      identification_(spec.identificationFile()),
      top_(std::make_unique<Node>()),
      random_(std::random_device{}()),
      balance_(spec.balance),
      counter_(spec.counter),
      triesLeft_(spec.pinTries),
      invalidated_(spec.invalidated),
      log_(spec.log) {
    // top_ is a node above the root and the place where the card stands after power-on. The root
    // has to be its first child, because find() takes children.front() for the root.
    Node* root = add(top_.get(), 0x0000, Role::Root);
    add(root, 0x4000, Role::Identification);
    add(root, 0x3000, Role::Directory);
    if (spec_.hasPurse) {
        const uint16_t ai = spec_.appId;
        add(root, 0x5000, Role::PurseEntry);
        Node* app = add(root, ai, Role::PurseApp);
        // The purse is a directory below the application, and the key, purse and log files hang
        // below the purse. They are therefore found only while the purse is the current directory.
        Node* purse = add(app, static_cast<uint16_t>(ai + 0x30), Role::Purse);
        add(purse, static_cast<uint16_t>(ai | 0x20), Role::KeyFile);
        add(purse, static_cast<uint16_t>(ai | spec_.fileByteNoPin), Role::PurseFile);
        add(purse, static_cast<uint16_t>(ai | spec_.fileBytePin), Role::PurseFile);
        add(purse, kTkr2PurseFile, Role::PurseFile);
        add(purse, static_cast<uint16_t>(ai | 0x40), Role::LogFile);
    }
    if (!spec_.applications.empty()) {
        add(root, spec_.applicationEntry, Role::AppEntry);
        // With the entry 8000 this is 8300. The entry and its directory are both children of the
        // root; the data files are children of the directory.
        Node* dir = add(root, static_cast<uint16_t>(spec_.applicationEntry | 0x0300), Role::AppDf);
        for (size_t i = 0; i < spec_.applications.size(); ++i) {
            // The node keeps the index into spec_.applications, from which selectionData(), body()
            // and the PIN check of READ BINARY get the details.
            add(dir, spec_.applications[i].fileId, Role::AppData)->application = i;
        }
    }
}

// The parent owns the new node. The returned pointer, and the parent pointers of the children,
// stay valid when the vector of children grows, because each node is its own heap object.
PurseCard::Node* PurseCard::add(Node* parent, uint16_t fid, Role role) {
    auto node = std::make_unique<Node>();
    node->fid = fid;
    node->role = role;
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

PurseCard::Node* PurseCard::find(uint16_t fid) const {
    // The nearest directory wins: first the children of the current one, then those of each
    // directory above. Children of a child are not searched. With the purse application current,
    // the purse is found as a child and 4000 as a file of the root, but a purse file is not found.
    // Among equal identifiers in one directory the one added first is taken.
    for (const Node* d = df_; d != nullptr; d = d->parent) {
        for (const auto& child : d->children) {
            if (child->fid == fid) return child.get();
        }
        // From the top, the root's files are in reach as well.
        if (d == top_.get()) {
            // Each walk that finds nothing lower down ends at top_. Without this step a file of
            // the root could not be selected right after power-on, when the root itself has not
            // been selected yet.
            for (const auto& child : d->children.front()->children) {
                if (child->fid == fid) return child.get();
            }
        }
    }
    return nullptr;
}

// Clears what belongs to one session. Balance, counter, log, PIN tries, the invalidated mark, the
// proofs and the position in the list of given challenges are left alone, so they last from one
// power-on to the next.
void PurseCard::onPowerOn() {
    df_ = top_.get();
    file_ = nullptr;
    nextRecord_ = 0;
    pending_.clear();
    challenge_.reset();
    keyChallenge_.reset();
    selectedKey_.reset();
    pinVerified_ = false;
    lastSession_.reset();
    lastDebit_.reset();
}

std::vector<uint8_t> PurseCard::answerBytes() const {
    std::vector<uint8_t> bytes = spec_.answerBytes;
    // An invalidated card shows 62 84 in the fifth and sixth byte, the same status word with which
    // select() refuses the purse. Shorter answer bytes have no place for it and stay as they are.
    if (invalidated_ && bytes.size() >= 6) {
        bytes[4] = 0x62;
        bytes[5] = 0x84;
    }
    return bytes;
}

// Each case fixes the length of the answer and fills in only the bytes named there; the others
// stay zero. Balance and counter come from the live members, so a selection after a debit shows
// the new values.
std::vector<uint8_t> PurseCard::selectionData(const Node& node) const {
    std::vector<uint8_t> d;
    switch (node.role) {
        case Role::Root:
            d.assign(24, 0x00);
            d[0] = 0x3F;
            d[19] = spec_.pinCapable ? 0x02 : 0x00;
            break;
        case Role::Identification:
            d.assign(16, 0x00);
            d[0] = 0xCC;
            d[4] = 0x6A;
            break;
        case Role::Directory:
            d.assign(8, 0x00);
            d[3] = static_cast<uint8_t>(spec_.directoryEntrySize);
            // The count has to agree with the entries that records() writes: one for the purse and
            // one for the applications together, however many of these there are.
            d[4] = static_cast<uint8_t>((spec_.hasPurse ? 1 : 0) +
                                        (spec_.applications.empty() ? 0 : 1));
            break;
        case Role::Purse:
            d.assign(32, 0x00);
            d[0] = 0xC8;
            d[20] = static_cast<uint8_t>(PackedDate(spec_.purseExpiry) >> 8);
            d[21] = static_cast<uint8_t>(PackedDate(spec_.purseExpiry));
            d[25] = static_cast<uint8_t>(spec_.currency >> 8);
            d[26] = static_cast<uint8_t>(spec_.currency);
            // Fills bytes 28 to 30 of the 32.
            Put3(&d, 28, counter_);
            break;
        case Role::KeyFile:
            d.assign(16, 0x00);
            d[8] = spec_.keyMask;
            break;
        case Role::PurseFile:
            d.assign(32, 0x00);
            d[0] = 0xC4;
            d[1] = static_cast<uint8_t>(node.fid >> 8);
            d[2] = static_cast<uint8_t>(node.fid);
            d[11] = spec_.status;
            d[20] = static_cast<uint8_t>(PackedDate(spec_.purseExpiry) >> 8);
            d[21] = static_cast<uint8_t>(PackedDate(spec_.purseExpiry));
            Put3(&d, 22, balance_);
            break;
        case Role::LogFile:
            d.assign(8, 0x00);
            d[4] = static_cast<uint8_t>(spec_.logSize);
            break;
        case Role::AppData: {
            const PurseCardSpec::Application& a = spec_.applications[node.application];
            d.assign(16, 0x00);
            // The sum has to fit in one byte: 236 bytes of data give 255, which is why the
            // application-data statement stops at 236.
            d[4] = static_cast<uint8_t>(applicationData(node.application).size() + 19);
            // Tells the terminal that the file needs a PIN; respond() enforces the same flag when
            // the file is read.
            d[8] = a.pin ? 0x80 : 0x00;
            break;
        }
        default:
            d.assign(8, 0x00);
            d[0] = static_cast<uint8_t>(node.fid >> 8);
            d[1] = static_cast<uint8_t>(node.fid);
            break;
    }
    return d;
}

std::vector<uint8_t> PurseCard::applicationData(size_t index) const {
    const PurseCardSpec::Application& a = spec_.applications[index];
    // Data given by a statement replaces the whole built content, it is not added to it.
    if (!a.data.empty()) return a.data;
    // Built from the card's identity: track 2 equivalent data, PAN, name, expiry.
    std::vector<uint8_t> out;
    // A 16-digit PAN gives 16 + 1 + 4 + 3 + 5 = 29 nibbles, so PackNibbles adds an F and the value
    // takes 15 bytes.
    PutTlv(&out, {0x57}, PackNibbles(spec_.pan + "D" + spec_.expiry + spec_.service + "00000"));
    PutTlv(&out, {0x5A}, PackNibbles(spec_.pan));
    PutTlv(&out, {0x5F, 0x20}, std::vector<uint8_t>(spec_.name.begin(), spec_.name.end()));
    // The tag holds a full date while the card knows only year and month, so the day is set to 31
    // whatever the month: 2712 becomes 27 12 31.
    PutTlv(&out, {0x5F, 0x24}, HexBytes(spec_.expiry + "31"));
    return out;
}

std::vector<uint8_t> PurseCard::body(const Node& node) const {
    if (node.role == Role::Identification) return identification_;
    if (node.role == Role::AppData) return applicationData(node.application);
    // The purse and all purse files show the same balance, counter and proofs; there is one set of
    // members behind them. Files of the remaining roles have an empty body.
    if (node.role == Role::Purse || node.role == Role::PurseFile) {
        // Balance, counter, 00 00, then the proof of the last debit (16 bytes).
        std::vector<uint8_t> b(24, 0x00);
        Put3(&b, 0, balance_);
        Put3(&b, 3, counter_);
        std::copy(proof_[0].begin(), proof_[0].end(), b.begin() + 8);
        std::copy(proof_[1].begin(), proof_[1].end(), b.begin() + 16);
        return b;
    }
    return {};
}

// Records are built anew at each call. A file of a role not handled here has none, so reading a
// record from it ends in "record not found".
std::vector<std::vector<uint8_t>> PurseCard::records(const Node& node) const {
    std::vector<std::vector<uint8_t>> out;
    if (node.role == Role::Directory) {
        std::vector<uint8_t> entries;
        auto entry = [&](uint16_t code, uint8_t type) {
            const uint8_t hi = static_cast<uint8_t>(code >> 8), lo = static_cast<uint8_t>(code);
            // The entry size decides the form. For code 8000 and type 09, size 2 gives 80 00, size
            // 3 gives 80 00 09 and size 4 gives 00 80 00 09.
            if (spec_.directoryEntrySize == 4) entries.push_back(0x00);
            entries.push_back(hi);
            entries.push_back(lo);
            if (spec_.directoryEntrySize != 2) entries.push_back(type);
        };
        if (spec_.hasPurse) entry(spec_.appId, 0x00);
        if (!spec_.applications.empty()) entry(spec_.applicationEntry, 0x09);
        // All entries go into one record. It is added even when there are no entries, so record 1
        // exists but is empty.
        out.push_back(entries);
    } else if (node.role == Role::AppDf) {
        for (const PurseCardSpec::Application& a : spec_.applications) {
            std::vector<uint8_t> r = {
                static_cast<uint8_t>(a.code >> 8), static_cast<uint8_t>(a.code), a.appByte,
                static_cast<uint8_t>(a.fileId >> 8), static_cast<uint8_t>(a.fileId)};
            std::string label = a.label;
            // Pads a short label with spaces, which keeps each record at 5 + 10 + 1 = 16 bytes.
            label.resize(10, ' ');
            r.insert(r.end(), label.begin(), label.end());
            r.push_back(a.priority);
            out.push_back(r);
        }
    } else if (node.role == Role::LogFile) {
        out = log_;
        // Unused places read as 24 zero bytes, so at least logSize records can be read. The
        // std::max keeps a longer log given by statements from being cut here; the first write
        // shortens it.
        out.resize(std::max(out.size(), spec_.logSize), std::vector<uint8_t>(24, 0x00));
    }
    return out;
}

keys::Block PurseCard::nextChallenge() {
    // Challenges from the scenario are used up in their order, which makes a run repeatable; after
    // the last one random values follow. challengesGiven_ is not reset at power-on, so a second
    // session goes on in the list.
    if (challengesGiven_ < spec_.challenges.size()) return spec_.challenges[challengesGiven_++];
    keys::Block b;
    const uint64_t r = random_();
    for (size_t i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(r >> (8 * i));
    return b;
}

PurseCard::Response PurseCard::select(const Iso7816Card::Command& c) {
    // Each selection, even one that fails further down, drops the key chosen with INS E6 and
    // starts reading records from the first again. The challenge for the MAC stays.
    keyChallenge_.reset();
    selectedKey_.reset();
    nextRecord_ = 0;
    if (c.p1 == 0x03 && c.p2 == 0x00) {
        // top_ has no parent to go back to. Going back from the root is allowed and leads to top_.
        // A successful return answers without selection data, so there is nothing for GET RESPONSE
        // afterwards.
        if (df_ == top_.get()) return {{}, SW_NOT_FOUND};
        df_ = df_->parent;
        file_ = df_;
        return {{}, SW_OK};
    }
    if (c.data.size() != 2) return {{}, SW_WRONG_LENGTH};
    const uint16_t fid = static_cast<uint16_t>(c.data[0] << 8 | c.data[1]);
    // Looked up before find(), so a scripted refusal applies whether or not the file exists. Like
    // the other refusals below, it leaves the current directory and file unchanged.
    if (const auto it = spec_.refuseSelect.find(fid); it != spec_.refuseSelect.end()) {
        return {{}, it->second};
    }
    Node* node = find(fid);
    if (node == nullptr) return {{}, SW_NOT_FOUND};
    // The purse does not become the current directory, and with that its key, purse and log files
    // stay out of reach of find().
    if (node->role == Role::Purse && invalidated_) return {{}, 0x6284};
    if (isDfSelection(c.p1)) df_ = node;
    // A directory becomes the current file too, since the root's application directory or the
    // purse can be read right after its selection.
    file_ = node;
    pending_ = selectionData(*node);
    // The two extra bytes are the 85 and the length that GET RESPONSE puts in front: 32 bytes of
    // selection data give 6122.
    return {{}, static_cast<uint16_t>(0x6100 | (pending_.size() + 2))};
}

PurseCard::Response PurseCard::readRecord(const Iso7816Card::Command& c) {
    if (file_ == nullptr) return {{}, SW_NO_CURRENT_EF};
    const std::vector<std::vector<uint8_t>> all = records(*file_);
    size_t index;
    // P2 02 reads the next record and ignores P1. Any other P2 takes P1 as the record number,
    // counted from 1, and does not move nextRecord_.
    if (c.p2 == 0x02) {
        index = nextRecord_++;
    } else {
        if (c.p1 == 0) return {{}, SW_RECORD_NOT_FOUND};
        index = c.p1 - 1u;
    }
    if (index >= all.size()) return {{}, SW_RECORD_NOT_FOUND};
    return {all[index], SW_OK};
}

// Only the first eight of the ten bytes enter the cryptogram; P2 takes part in choosing the key.
// The identification file enters both the key and the cryptogram, so another PAN, name or date on
// the card can change the result.
PurseCard::Response PurseCard::authenticate(const Iso7816Card::Command& c) {
    if (c.data.size() != 10) return {{}, SW_WRONG_LENGTH};
    const keys::Block q = keys::ToBlock(c.data);
    const keys::Key key = keys::PurseAuthenticationKey(keys_, kind_, c.p2, identification_);
    keys::Block z = keys::PurseAuthenticationCryptogram(key, kind_, identification_, q);
    // One flipped bit is enough to make the cryptogram differ from the one the module computes.
    if (spec_.badCryptogram) z[0] ^= 0x01;
    pending_.assign(z.begin(), z.end());
    // 0A is the eight bytes of the cryptogram plus the two that GET RESPONSE adds.
    return {{}, 0x610A};
}

PurseCard::Response PurseCard::verifyPin(const Iso7816Card::Command& c) {
    if (c.data.size() != 8) return {{}, SW_WRONG_LENGTH};
    // With no tries left even the right PIN is refused. Power-on does not refill the counter, so
    // the PIN stays blocked for the life of this card object.
    if (triesLeft_ <= 0) return {{}, 0x6300};
    if (c.data == PinBlockOffline(spec_.pin, spec_.pinFormat)) {
        triesLeft_ = spec_.pinTries;
        pinVerified_ = true;
        return {{}, SW_OK};
    }
    --triesLeft_;
    // The tries left go into the low nibble: a first wrong PIN out of three answers 6302. The
    // statement limit of 15 keeps the number inside that nibble.
    return {{}, static_cast<uint16_t>(0x6300 | triesLeft_)};
}

// Checks form, length and challenge, then tries the keys in access in their order until one
// reproduces the MAC. Only then are plain and value filled and the session state changed; on any
// other status word they are left as they were.
uint16_t PurseCard::checkProtected(const Iso7816Card::Command& c, const std::vector<Access>& access,
                                   std::vector<uint8_t>* plain, std::vector<uint8_t>* value) {
    // CLA INS P1 P2 L, then the MAC input (the plain header, the value, the plain data, zeros up
    // to L - 8) and the MAC.
    const size_t l = c.data.size();
    // Sixteen bytes are the least possible: five of header, three of value and the MAC. This also
    // makes the reads of input[0] to input[7] below valid.
    if (l < 16 || l % 8 != 0) return SW_WRONG_LENGTH;
    const std::vector<uint8_t> input(c.data.begin(), c.data.end() - 8);
    const size_t plainLength = input[4];
    // The MAC covers the copy of the header, not the header actually sent. Comparing them binds
    // the MAC to this very command.
    if (input[0] != c.cla || input[1] != c.ins || input[2] != c.p1 || input[3] != c.p2) {
        return 0x6A80;
    }
    // Header, value and MAC take 16 bytes, and the sum is rounded up to a multiple of 8. A debit
    // with 12 bytes gives 28, so L must be 32; a log entry with 24 gives exactly 40. It also
    // guarantees that the plain data lies inside input.
    if ((5 + plainLength + 11 + 7) / 8 * 8 != l) return SW_WRONG_LENGTH;
    if (!challenge_) return 0x6985;
    if (spec_.refuseMac) return kSwSecurity;
    const std::array<uint8_t, 6> pan6 = keys::PanDigits4To15(spec_.pan);
    for (const Access& a : access) {
        std::optional<keys::Key> base;
        // The chain is followed only when the last accepted command used the same key file; for
        // another key file the base is derived from the master keys again.
        if (kind_ == keys::SamKind::Class01 && lastSession_ && lastKeyFileByte_ == a.keyFileByte) {
            // The module derives on from its last key: the library selected nothing in between.
            base = keys::PurseChainedBase(*lastSession_, a.fileId, pan6);
        } else {
            base = keys::PurseSessionBase(keys_, kind_, a.fileId, a.keyFileByte, a.mode, pan6);
        }
        // No base for this entry does not end the check, since a later entry may still fit.
        if (!base) continue;
        const keys::Key session =
            keys::PurseSessionKey(*base, selectedKey_ ? keyChallenge_ : std::nullopt);
        if (!keys::MacMatches(session, input.data(), input.size(), *challenge_,
                              c.data.data() + l - 8)) {
            continue;
        }
        // The accepted key becomes the start of the next chained derivation and the key for the
        // proof that INS 86 computes.
        lastSession_ = session;
        lastKeyFileByte_ = a.keyFileByte;
        // A challenge serves one accepted command; the next protected command needs a fresh GET
        // CHALLENGE. When no key fits, this line is not reached and the challenge stays.
        challenge_.reset();
        value->assign(input.begin() + 5, input.begin() + 8);
        plain->assign(input.begin() + 8, input.begin() + 8 + static_cast<long>(plainLength));
        return SW_OK;
    }
    return kSwSecurity;
}

PurseCard::Response PurseCard::debit(const Iso7816Card::Command& c) {
    if (file_ == nullptr || file_->role != Role::PurseFile) return {{}, SW_NO_CURRENT_EF};
    const uint16_t ai = spec_.appId, fid = file_->fid;
    const uint8_t b = static_cast<uint8_t>(ai >> 8);
    std::vector<Access> access;
    // The list says which keys may debit the selected file. The two file bytes have an entry of
    // their own with different modes, while key file 62 is accepted for each purse file and tried
    // last.
    if (fid == (ai | spec_.fileBytePin)) access.push_back({ai, b, 0x04});
    if (fid == (ai | spec_.fileByteNoPin)) access.push_back({ai, b, 0x01});
    access.push_back({ai, 0x62, 0x02});  // key file 62 (the TKR 1 and 2 terminals)
    // The PIN is needed for the PIN file, and for all purse files when the status has bit 0x80. It
    // is checked before the MAC, so a refusal here does not use up the challenge.
    const bool pinNeeded = fid == (ai | spec_.fileBytePin) || (spec_.status & 0x80) != 0;
    if (pinNeeded && !pinVerified_) return {{}, 0x6982};
    std::vector<uint8_t> d, v;
    if (const uint16_t sw = checkProtected(c, access, &d, &v); sw != SW_OK) return {{}, sw};
    if (d.size() != 12 || c.p1 != 0 || c.p2 != 0) return {{}, SW_WRONG_P1P2};
    // Byte 3 is the XOR of the other eleven. An amount of 100 (00 00 64) with counter 1 (00 00 01)
    // and zeros elsewhere gives 64 ^ 01 = 65.
    uint8_t check = 0;
    for (size_t i = 0; i < 12; ++i) {
        if (i != 3) check ^= d[i];
    }
    const uint32_t amount = Get3(d.data());
    // The value has to name the selected file, and the counter has to be exactly one above the
    // card's, so the same debit cannot be booked twice. The limit on the amount keeps the unsigned
    // balance from wrapping below zero. At this point the challenge is already spent, even if the
    // debit is refused.
    if (v !=
            std::vector<uint8_t>{0xC4, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)} ||
        check != d[3] || Get3(d.data() + 4) != counter_ + 1 || amount > balance_) {
        return {{}, 0x6A80};
    }
    balance_ -= amount;
    counter_ += 1;
    // Kept for INS 86. The old proofs are zeroed because they belong to the debit before; the file
    // shows zeros until new ones are computed.
    lastDebit_ = d;
    proof_[0] = proof_[1] = keys::Block{};
    return {{}, SW_OK};
}

PurseCard::Response PurseCard::writeLog(const Iso7816Card::Command& c) {
    if (file_ == nullptr || file_->role != Role::LogFile) return {{}, SW_NO_CURRENT_EF};
    const uint16_t ai = spec_.appId;
    std::vector<uint8_t> d, v;
    if (const uint16_t sw = checkProtected(c, {{ai, static_cast<uint8_t>(ai >> 8), 0x02}}, &d, &v);
        sw != SW_OK) {
        return {{}, sw};
    }
    if (d.size() != 24 || c.p1 != 0x00 || c.p2 != 0x02) return {{}, SW_WRONG_P1P2};
    // CA and the identifier of the log file, built as in the constructor; it binds the entry to
    // this file in the way C4 does for a debit.
    if (v != std::vector<uint8_t>{0xCA, static_cast<uint8_t>(ai >> 8),
                                  static_cast<uint8_t>(ai | 0x40)}) {
        return {{}, 0x6A80};
    }
    // The newest entry becomes record 1 and the oldest falls off the end once logSize is exceeded.
    log_.insert(log_.begin(), d);
    if (log_.size() > spec_.logSize) log_.resize(spec_.logSize);
    return {{}, SW_OK};
}

PurseCard::Response PurseCard::invalidate(const Iso7816Card::Command& c) {
    // The application itself has to be the current directory; with the purse below it selected as
    // directory the command is refused before the MAC is looked at.
    if (df_->role != Role::PurseApp) return {{}, 0x6985};
    std::vector<uint8_t> d, v;
    if (const uint16_t sw =
            checkProtected(c, {{0x5000, static_cast<uint8_t>(spec_.appId >> 8), 0x00}}, &d, &v);
        sw != SW_OK) {
        return {{}, sw};
    }
    // Power-on does not take this back. From here on selecting the purse answers 6284 and
    // answerBytes() carries the same word.
    invalidated_ = true;
    return {{}, SW_OK};
}

std::vector<uint8_t> PurseCard::respond(const Apdu& apdu) {
    Iso7816Card::Command c;
    if (!Iso7816Card::Parse(apdu, &c)) return WithSw({}, SW_WRONG_LENGTH);
    // Scripted refusals come before the class check, so they hold for any class byte.
    if (const auto it = spec_.refuseIns.find(c.ins); it != spec_.refuseIns.end()) {
        return WithSw({}, it->second);
    }
    if (c.cla != 0xA0) return WithSw({}, SW_CLA_UNKNOWN);
    // GET RESPONSE has to come right after the command that left data for it.
    std::vector<uint8_t> pending;
    // Emptying pending_ here, before the dispatch, makes any other A0 command discard the waiting
    // data. A second GET RESPONSE in a row therefore gets 6985.
    pending.swap(pending_);
    Response r;
    switch (c.ins) {
        case 0xA4:
            r = select(c);
            break;
        case 0xC0:
            if (pending.empty()) {
                r = {{}, 0x6985};
            } else {
                r.data = {0x85, static_cast<uint8_t>(pending.size())};
                r.data.insert(r.data.end(), pending.begin(), pending.end());
            }
            break;
        case 0xB0: {
            if (file_ == nullptr) return WithSw({}, SW_NO_CURRENT_EF);
            // Only application data files marked with a PIN are held back; the other files can be
            // read without one.
            if (file_->role == Role::AppData && spec_.applications[file_->application].pin &&
                !pinVerified_) {
                return WithSw({}, 0x6982);
            }
            const std::vector<uint8_t> content = body(*file_);
            const size_t offset = static_cast<size_t>(c.p1 << 8 | c.p2);
            // An offset equal to the size is accepted and gives no data.
            if (offset > content.size()) return WithSw({}, SW_WRONG_P1P2);
            // A read past the end is shortened: from offset 80 of the 87-byte identification file,
            // a request for 16 bytes returns 7.
            const size_t n = std::min(content.size() - offset, static_cast<size_t>(c.le));
            r.data.assign(content.begin() + static_cast<long>(offset),
                          content.begin() + static_cast<long>(offset + n));
            break;
        }
        case 0xB2:
            r = readRecord(c);
            break;
        case 0x84: {
            // Only eight bytes are offered; 6C08 tells the terminal the length to repeat the
            // command with. A new challenge replaces one that was not used.
            if (!c.hasLe || c.le != 8) return WithSw({}, 0x6C08);
            challenge_ = nextChallenge();
            r.data.assign(challenge_->begin(), challenge_->end());
            break;
        }
        case 0x88:
            r = authenticate(c);
            break;
        case 0x86:
            if (c.data.size() != 8) return WithSw({}, SW_WRONG_LENGTH);
            // A proof needs an accepted debit and a session key from this power-on; both are reset
            // at the next one.
            if (!lastDebit_ || !lastSession_) return WithSw({}, 0x6985);
            {
                std::vector<uint8_t> first = *lastDebit_, second = c.data;
                first.insert(first.end(), c.data.begin(), c.data.end());
                second.insert(second.end(), lastDebit_->begin(), lastDebit_->end());
                // The two proofs cover the same 20 bytes in opposite order: debit data then
                // terminal data, and the reverse. They are MACs with a zero starting value and are
                // not returned here; body() places them at bytes 8 and 16 of the purse file.
                proof_[0] = keys::Mac(*lastSession_, first, keys::Block{});
                proof_[1] = keys::Mac(*lastSession_, second, keys::Block{});
            }
            break;
        case 0xE6:
            // P2 is the bit number in the key mask: with the mask 05, keys 0 and 2 can be chosen
            // and key 1 answers 6A88.
            if (c.p2 > 7 || (spec_.keyMask & (1u << c.p2)) == 0) return WithSw({}, 0x6A88);
            if (!challenge_) return WithSw({}, 0x6985);
            // A copy, so a later GET CHALLENGE gives the MAC its own starting value while the
            // session key still depends on this one.
            keyChallenge_ = challenge_;
            selectedKey_ = c.p2;
            break;
        case 0x20:
            r = verifyPin(c);
            break;
        case 0xD6:
            r = debit(c);
            break;
        case 0xDC:
            r = writeLog(c);
            break;
        case 0x04:
            r = invalidate(c);
            break;
        default:
            r = {{}, SW_INS_UNKNOWN};
            break;
    }
    return WithSw(r.data, r.sw);
}

// ---- statements ------------------------------------------------------------------------------

namespace {

// The day is checked against 31 for each month, so 270231 passes. This is enough for PackedDate,
// whose day field has five bits.
bool Date6(const std::string& text) {
    if (!Digits(text, 6)) return false;
    const int mm = std::stoi(text.substr(2, 2)), dd = std::stoi(text.substr(4, 2));
    return mm >= 1 && mm <= 12 && dd >= 1 && dd <= 31;
}

// The pointer leads into the vector and is valid only until another application is added. With
// equal file identifiers the first one is found.
PurseCardSpec::Application* FindApplication(PurseCardSpec* spec, unsigned fid) {
    for (auto& a : spec->applications) {
        if (a.fileId == fid) return &a;
    }
    return nullptr;
}

// One purse statement into the card's description; false with *why.
bool PurseWords(const std::vector<std::string>& w, PurseCardSpec* p, std::string* why) {
    const std::string what = w.size() > 1 ? w[1] : "";
    const size_t n = w.size();
    unsigned h = 0, h2 = 0;
    unsigned long number = 0;
    std::vector<uint8_t> bytes;
    const auto fail = [why](const std::string& message) {
        *why = message;
        return false;
    };
    if (what == "pan" && n == 3) {
        if (w[2].size() < 13 || w[2].size() > 19 || !Digits(w[2], w[2].size())) {
            return fail("purse pan needs 13 to 19 digits");
        }
        p->pan = w[2];
    } else if (what == "name" && n >= 3) {
        const std::string name = JoinedWords(w, 2);
        // These characters delimit the fields of the track 1 image that identificationFile()
        // builds and would split the name there.
        if (name.size() > 26 || name.find_first_of("^?%") != std::string::npos) {
            return fail("purse name needs up to 26 characters without ^ ? %");
        }
        p->name = name;
    } else if (what == "expiry" && n == 3 && Digits(w[2], 4)) {
        p->expiry = w[2];
    } else if (what == "service" && n == 3 && Digits(w[2], 3)) {
        p->service = w[2];
    } else if (what == "date" && n == 3 && Date6(w[2])) {
        p->date = w[2];
    } else if (what == "pin" && n == 3 && w[2].size() >= 4 && w[2].size() <= 12 &&
               Digits(w[2], w[2].size())) {
        p->pin = w[2];
    } else if (what == "pin-tries" && n == 3 && DecimalNumber(w[2], 15, &number) && number > 0) {
        p->pinTries = static_cast<int>(number);
    } else if (what == "pin-format" && n == 3 && HexNumber("0" + w[2], 2, &h)) {
        // The 0 put in front in the condition turns the single digit into the two that are asked
        // for: 1 is read as 01.
        p->pinFormat = static_cast<uint8_t>(h);
    } else if (what == "pin-capable" && n == 3 && (w[2] == "on" || w[2] == "off")) {
        p->pinCapable = w[2] == "on";
    } else if (what == "app" && n == 3 && HexNumber(w[2], 4, &h)) {
        p->appId = static_cast<uint16_t>(h);
    } else if (what == "file-bytes" && n == 4 && HexNumber(w[2], 2, &h) &&
               HexNumber(w[3], 2, &h2)) {
        p->fileByteNoPin = static_cast<uint8_t>(h);
        p->fileBytePin = static_cast<uint8_t>(h2);
    } else if (what == "balance" && n == 3 && DecimalNumber(w[2], 0xFFFFFF, &number)) {
        p->balance = static_cast<uint32_t>(number);
    } else if (what == "counter" && n == 3 && DecimalNumber(w[2], 0xFFFFFE, &number)) {
        // Balance and counter are stored in three bytes. The counter stops one lower, at 0xFFFFFE,
        // so that at least one debit can still count up.
        p->counter = static_cast<uint32_t>(number);
    } else if (what == "purse-expiry" && n == 3 && Date6(w[2])) {
        p->purseExpiry = w[2];
    } else if (what == "currency" && n == 3 && Digits(w[2], 4)) {
        // The decimal digits are read as hexadecimal, which gives BCD: 0978 becomes 0x0978, not
        // 978.
        HexNumber(w[2], 4, &h);
        p->currency = static_cast<uint16_t>(h);
    } else if (what == "status" && n == 3 && HexNumber(w[2], 2, &h)) {
        p->status = static_cast<uint8_t>(h);
    } else if (what == "key-mask" && n == 3 && HexNumber(w[2], 2, &h)) {
        p->keyMask = static_cast<uint8_t>(h);
    } else if (what == "no-purse" && n == 2) {
        p->hasPurse = false;
    } else if (what == "invalidated" && n == 2) {
        p->invalidated = true;
    } else if (what == "log" && n == 3 && HexData(w[2], &bytes) && bytes.size() == 24) {
        // Entries keep the order of the statements, so the first one given is record 1, the place
        // of the newest entry.
        p->log.push_back(bytes);
    } else if (what == "log-size" && n == 3 && DecimalNumber(w[2], 40, &number) && number > 0) {
        p->logSize = number;
    } else if (what == "application" && n >= 7) {
        // application CODE APPBYTE FILE PRIORITY LABEL
        PurseCardSpec::Application a;
        unsigned code, appByte, fid;
        const std::string label = JoinedWords(w, 6);
        if (!HexNumber(w[2], 4, &code) || !HexNumber(w[3], 2, &appByte) ||
            !HexNumber(w[4], 4, &fid) || !DecimalNumber(w[5], 255, &number) || number == 0 ||
            label.size() > 10 || p->applications.size() >= 5) {
            return fail(
                "purse application needs CODE APPBYTE FILE PRIORITY LABEL (4, 2 and 4 "
                "hexadecimal digits, 1-255, up to 10 characters; at most 5)");
        }
        a.code = static_cast<uint16_t>(code);
        a.appByte = static_cast<uint8_t>(appByte);
        a.fileId = static_cast<uint16_t>(fid);
        a.priority = static_cast<uint8_t>(number);
        a.label = label;
        p->applications.push_back(a);
    } else if ((what == "application-pin" && n == 3) || (what == "application-data" && n == 4)) {
        // Looks only among the applications read so far, so the application statement has to come
        // first.
        PurseCardSpec::Application* a = HexNumber(w[2], 4, &h) ? FindApplication(p, h) : nullptr;
        if (a == nullptr) return fail(what + " needs the file of an application given before");
        if (what == "application-pin") {
            a->pin = true;
        } else if (!HexData(w[3], &a->data) || a->data.size() > 236) {
            return fail("purse application-data needs up to 236 bytes in hexadecimal");
        }
    } else if (what == "application-entry" && n == 3 && HexNumber(w[2], 4, &h)) {
        p->applicationEntry = static_cast<uint16_t>(h);
    } else if (what == "directory-size" && n == 3 && DecimalNumber(w[2], 4, &number) &&
               number >= 2) {
        p->directoryEntrySize = static_cast<int>(number);
    } else if (what == "answer-bytes" && n == 3 && HexData(w[2], &bytes) && bytes.size() <= 15) {
        p->answerBytes = bytes;
    } else if (what == "card-status" && n == 3 && HexNumber(w[2], 4, &h)) {
        // Grows short answer bytes to six and leaves the other bytes alone. An answer-bytes
        // statement after this one replaces the whole vector, status included.
        p->answerBytes.resize(std::max<size_t>(p->answerBytes.size(), 6), 0x00);
        p->answerBytes[4] = static_cast<uint8_t>(h >> 8);
        p->answerBytes[5] = static_cast<uint8_t>(h);
    } else if (what == "atr" && n == 3 && HexData(w[2], &bytes)) {
        p->atr = bytes;
    } else if (what == "refuse" && n == 4 && HexNumber(w[2], 2, &h) && HexNumber(w[3], 4, &h2)) {
        p->refuseIns[static_cast<uint8_t>(h)] = static_cast<uint16_t>(h2);
    } else if (what == "refuse-select" && n == 4 && HexNumber(w[2], 4, &h) &&
               HexNumber(w[3], 4, &h2)) {
        p->refuseSelect[static_cast<uint16_t>(h)] = static_cast<uint16_t>(h2);
    } else if (what == "fault" && n == 3 && w[2] == "bad-cryptogram") {
        p->badCryptogram = true;
    } else if (what == "fault" && n == 3 && w[2] == "refuse-mac") {
        p->refuseMac = true;
    } else if (what == "challenge" && n == 3 && HexData(w[2], &bytes) && bytes.size() == 8) {
        p->challenges.push_back(keys::ToBlock(bytes));
    } else if (what == "") {
        // "purse" alone: a purse card with the defaults.
    } else {
        return fail("bad purse statement '" + JoinedWords(w, 0) + "'");
    }
    return true;
}

}  // namespace

bool PurseCardStatement(const std::string& line, Scenario* scenario, std::string* why) {
    PurseCardSpec* spec = CardKindIn<PurseCardSpec>(scenario, 0, why);
    // The words are looked at only when a description was obtained; a null spec makes the
    // statement fail.
    return spec != nullptr && PurseWords(StatementWords(line), spec, why);
}

}  // namespace sim
