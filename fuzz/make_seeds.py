#!/usr/bin/env python3
"""Writes the seed corpus under corpus/<harness>/ (run from fuzz/). Each seed
takes the members and shapes its reader reads, as the program's own writers
and the directory give them, so that it reaches past the reader's first
check; signed things (roster versions, admissions, notices, documents) are
signed with real keys through the openssl command, which also makes the DER
seeds; recovery kits are sealed with AES-GCM of Python's cryptography
package. A few broken ones sit beside them. Found inputs are added by hand
beside them (see README.md) and are not rewritten here."""
import base64, calendar, json, os, struct, subprocess, tempfile, time, hashlib, zlib

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

def b64u(b): return base64.urlsafe_b64encode(b).rstrip(b"=").decode()
def b64(b): return base64.b64encode(b).decode()
def js(v): return json.dumps(v, separators=(",", ":"), sort_keys=True).encode()

seeds = {}
def add(h, name, data):
    seeds.setdefault(h, []).append((name, data if isinstance(data, bytes) else data.encode()))

def run(*a, inp=None):
    return subprocess.run(a, input=inp, check=True, capture_output=True).stdout

tmp = tempfile.mkdtemp()
def t(n): return os.path.join(tmp, n)

# P-256 keys and a self-signed certificate, as the chip and key fixtures use.
run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", t("k.pem"))
keyder = run("openssl", "ec", "-in", t("k.pem"), "-outform", "DER")
spki = run("openssl", "ec", "-in", t("k.pem"), "-pubout", "-outform", "DER")
run("openssl", "req", "-new", "-x509", "-key", t("k.pem"), "-subj", "/C=UT/CN=CSCA Utopia", "-days", "3650",
    "-out", t("c.pem"))
certder = run("openssl", "x509", "-in", t("c.pem"), "-outform", "DER")
run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", t("k2.pem"))
spki2 = run("openssl", "ec", "-in", t("k2.pem"), "-pubout", "-outform", "DER")

# The root key of the mark the directory harness asks about. It is kept here,
# not made afresh, because the harness must know the mark's locator: the
# first eight bytes of the BLAKE3 of the key, which Python cannot compute. It
# guards nothing.
ROOT_PEM = """-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIIs6kTIOUT2JnMVl9hX1Q4S+w2neN1VgsselnQkirvO3oAoGCCqGSM49
AwEHoUQDQgAEV7Ca/KJ4Os0epdvHLMCpbjSKZxlxgydArwbV5TTCoECwdKb3j2On
tseFogovUHHmNO7hMFg+yYMO/8txMqpCRg==
-----END EC PRIVATE KEY-----
"""
MARK = "e41eee6d9c118c74"
with open(t("root.pem"), "w") as f:
    f.write(ROOT_PEM)
root_spki = run("openssl", "ec", "-in", t("root.pem"), "-pubout", "-outform", "DER")

# A list of texts in the canonical form signatures are taken over, and an
# ECDSA P-256 signature (DER) over it with one of the keys above.
def canonical(items): return json.dumps(items, separators=(",", ":"), ensure_ascii=False).encode()
def sign(message, key="k.pem"):
    with open(t("msg"), "wb") as f:
        f.write(message)
    return run("openssl", "dgst", "-sha256", "-sign", t(key), t("msg"))

LOC = "0123456789abcdef"
ENTRY = "00000000-0000-4000-8000-000000000001"
ENTRY2 = "00000000-0000-4000-8000-000000000002"
AT = "2025-05-01T12:00:00Z"
AT_MS = "2025-05-01T12:00:00.000Z"
LATER = "2025-05-02T12:00:00Z"
EV = "ev_" + "0123456789abcdef" * 2
KEY = b64u(spki)
SIG = b64u(bytes(range(64)))
HASH = b64u(hashlib.sha256(b"head").digest())

# --- directory: endpoint byte, status byte, Retry-After byte, body. The
# answers take the members the client reads: the roster chain in its wire
# form, admissions, device statements, join offers, claims and accepts.
def dir_seed(endpoint, status_index, body, retry=0):
    return bytes([endpoint, status_index, retry]) + (body if isinstance(body, bytes) else js(body))
def seconds(at): return calendar.timegm(time.strptime(at, "%Y-%m-%dT%H:%M:%SZ"))
ROOT, KEY2 = b64u(root_spki), b64u(spki2)
AT2 = "2025-05-01T12:01:00Z"
def wire_entry(id, label, key=KEY): return {"id": id, "kind": "device", "public_key": key, "label": label, "added_at": AT}
def wire_roster(version, entries, previous=None, at=AT):
    return {"version": version, "locator": MARK, "root_public_key": ROOT, "previous_hash": previous,
            "signed_at": at, "entries": entries}
# The text a roster version is signed over: tag, version, locator, root key,
# previous hash, signing time, then one line per entry in id order.
def roster_text(r):
    lines = ["velmora.roster.v1", str(r["version"]), r["locator"], r["root_public_key"], r["previous_hash"] or "-",
             str(seconds(r["signed_at"]))]
    for e in sorted(r["entries"], key=lambda e: e["id"].lower()):
        lines.append("\t".join([e["id"].lower(), e["kind"], e["public_key"], e["label"], str(seconds(e["added_at"]))]))
    return ("\n".join(lines) + "\n").encode()
def signed(roster, by=ROOT, key="root.pem", **extra):
    return dict({"roster": roster, "signature": b64u(sign(roster_text(roster), key)), "signed_by": by}, **extra)
# A genesis signed by the root and a second version, signed by the first
# device, that adds another device with its admission: a chain that verifies.
genesis = signed(wire_roster(1, [wire_entry(ENTRY, "This Mac")]))
second = signed(wire_roster(2, [wire_entry(ENTRY, "This Mac"), wire_entry(ENTRY2, "iPhone", KEY2)],
                            previous=b64u(hashlib.sha256(roster_text(genesis["roster"])).digest()), at=AT2),
                by=KEY, key="k.pem")
admission = {"entry_id": ENTRY2, "entry_public_key": KEY2, "kind": "device", "path": "typed", "offer_id": "off_1",
             "signed_at": AT2, "scope": "", "version": 2, "locator": MARK}
admission["signature"] = b64u(sign(canonical(["velmora/admission/v1", MARK, "2", ENTRY2, KEY2, "device", "typed",
                                              "off_1", AT2, ""])))
statement = {"signing_key": KEY, "wrapping_key": KEY, "notice_key": "-", "platform": "mac", "presence": "user_presence",
             "app_id": "app.velmora.mac", "app_version": "1.3.0", "attestation_status": "unsupported",
             "challenge": "c_" + "ab" * 16, "statement_at": AT}
offer = {"audience": "https://directory.velmora.example", "offer_id": "off_1", "pairing_locator": MARK,
         "entry_id": ENTRY2, "signing_key": KEY, "wrapping_key": KEY, "label": "iPhone", "platform": "iphone",
         "presence": "biometry_current_set", "nonce_commit": HASH, "status_secret_hash": HASH, "accept_key": KEY,
         "created_at": AT}
claim = {"audience": "https://directory.velmora.example", "offer_id": "off_1", "pairing_locator": MARK,
         "offer_signing_key": KEY, "locator": MARK, "claimer_entry_id": ENTRY, "claimer_key": KEY, "base_version": 1,
         "head_hash": HASH, "path": "typed", "kind": "device", "claimed_at": AT}
accept = {"audience": "https://directory.velmora.example", "offer_id": "off_1", "claim_hash": HASH, "locator": MARK,
          "base_version": 1, "head_hash": HASH, "at": AT}
custody = {"class": "software", "reason": "no-attestation", "confirmed_at": AT}
device_row = {"entry_id": ENTRY, "kind": "device", "label": "This Mac", "added_in_version": 1, "custody": custody,
              "path": "genesis", "platform": "mac", "presence": "user_presence", "added_at": AT, "accepted_at": AT,
              "settled_at": AT, "acting_from": AT, "wrapping_key_published": True, "last_acted_at": AT, "acts_7d": 3}
held = dict(second, id="hold_1", version=2, base_version=1, reason="device-added", created_at=AT, effective_at=LATER,
            admissions=[admission], signed_by_entry=ENTRY, removes=[], acts_by_removed=[])
rotation = dict(second, id="rot_1", version=2, base_version=1, replaces=ENTRY, effective_at=LATER,
                new_key_signature=SIG, admission=dict(admission, path="rotated", offer_id=ENTRY))
key_row = {"entry_id": ENTRY, "kind": "device", "signing_key": KEY, "wrapping_key": KEY, "published_at": AT,
           "signature": SIG, "items_grant": {"by_entry": ENTRY, "at": AT, "signature": SIG,
                                             "audience": "https://directory.velmora.example"}}
bodies = [
    (0, {"mark": {"locator": MARK, "public_key": ROOT, "created_at": AT, "label": "Ada",
                  "authority": {"kind": "roster", "roster_version": 2, "head_hash": HASH, "devices": 2, "members": 0,
                                "recovery_kit": True, "hold": {"effective_at": LATER}, "public_key_role": "root"}}}),
    (1, {"chain": [genesis, second], "admissions": [admission], "hold": {"id": "hold_1", "effective_at": LATER},
         "version": 2}),
    (2, {"chain": [genesis]}),
    (3, {"chain": [genesis, second], "admissions": [admission], "version": 2}),
    (4, {"chain": [genesis], "version": 3}),
    (5, {"devices": [device_row, dict(device_row, entry_id=ENTRY2, custody={"class": "hardware"})], "locator": MARK,
         "version": 2, "head_hash": HASH, "hold": {"id": "hold_1", "effective_at": LATER}}),
    (6, {"devices": [device_row], "locator": MARK, "version": 1}),
    (7, {"statement": statement, "statement_signature": SIG, "attestation": None, "recorded_at": AT}),
    (8, {"hold": held}),
    (9, {"rotations": [rotation]}),
    (10, {"version": 4}),
    (11, {"keys": [key_row]}),
    (12, {"keys": [dict(key_row, published_at="Thu, 01 May 2025 12:00:00 GMT")]}),
    (13, {"challenge": "c_" + "ab" * 16}),
    (14, dict({"offer": offer, "signature": SIG, "expires_at": LATER, "posted_at": AT, "apple_check": "none",
               "statement": dict(statement, platform="iphone")}, statement_signature=SIG)),
    (15, {"state": "claimed", "expires_at": LATER, "claim": claim, "claim_signature": SIG,
          "admitted": {"locator": MARK, "entry_id": ENTRY2, "version": 2}}),
    (16, {"state": "accepted", "nonce": b64u(bytes(32)), "accept": accept, "accept_signature": SIG}),
    (17, {}),
    (18, {"marks": [{"locator": MARK, "public_key": ROOT, "label": "Ada", "created_at": AT, "mark_kind": "sample",
                     "kind_words": "a sample"}], "truncated": False}),
    (18, {"marks": [{"locator": MARK[:10] + "000000", "public_key": KEY}], "truncated": True,
          "next": MARK[:15] + "3"}),
]
for i, (endpoint, body) in enumerate(bodies):
    add("directory", f"answer-{i:02d}", dir_seed(endpoint, 0, body))
for i, (status, body) in enumerate([(3, {"error": "bad request"}), (6, {"error": "not found", "code": "not-found"}),
                                    (7, {"error": "conflict", "detail": {"code": "held", "hold_id": "hold_1",
                                         "settles_at": AT, "server_time": AT, "retry": True, "n": 2}}),
                                    (10, {"error": "slow down"}), (11, b"<html>oops</html>"), (0, b""),
                                    (0, b"[]"), (0, b"{\"mark\":null}"), (0, b"{")]):
    add("directory", f"refusal-{i:02d}", dir_seed(i * 2, status, body, retry=3 if status == 10 else 0))

# --- relay: request byte, status byte, Retry-After byte, body. The relay
# writes its times with milliseconds.
wrapped = {"ephemeralPublicKey": b64(spki), "nonce": b64(bytes(12)), "ciphertext": b64(bytes(32)), "tag": b64(bytes(16))}
sealed = {"envelopes": [{"recipient": b64u(hashlib.sha256(spki).digest()), "wrapped": wrapped}],
          "ciphertext": b64(bytes(60)), "sealedAt": AT}
provenance = {"signature": SIG, "signed_by": KEY, "content_hash": HASH, "signed_by_entry": ENTRY, "roster_version": 1}
blob_row = dict(provenance, id=ENTRY2, version=2, updated_at=AT_MS, deleted=False)
relay_bodies = [
    (0, {"keys": [{"entry_id": ENTRY, "signing_key": KEY, "wrapping_key": KEY, "published_at": AT_MS,
                   "signature": SIG}]}),
    (1, {"blobs": [blob_row, dict(blob_row, version=3, deleted=True, content_hash=None)]}),
    (2, {"blob": dict(provenance, version=2, updated_at=AT_MS, record=json.dumps(sealed))}),
    (3, {"blob": dict(provenance, version=2, updated_at=AT_MS, record=json.dumps(sealed))}),
    (2, b"null"), (1, {"blobs": "none"}), (0, {"keys": [1, 2, 3]}),
    (3, blob_row),
]
for i, (req, body) in enumerate(relay_bodies):
    add("relay", f"answer-{i:02d}", bytes([req, 0, 0]) + (body if isinstance(body, bytes) else js(body)))
add("relay", "refused", bytes([2, 6, 0]) + js({"error": "not found"}))
add("relay", "refused-reason", bytes([1, 11, 0]) + js({"reason": "relay down"}))

# --- vault records, item and index JSON, recovery kits: the stores' own forms.
vault_record = {"id": ENTRY.upper(), "version": 1, "updatedAt": AT, "sealed": sealed}
add("vault_record", "record", js(vault_record))
add("vault_record", "record-head", js(dict(vault_record, headHash=b64(bytes(32)))))
add("vault_record", "two-recipients", js(dict(vault_record, sealed=dict(sealed, envelopes=sealed["envelopes"] * 2))))
add("vault_record", "not-object", b"[1]")
add("vault_record", "empty", b"")
def field(key, label, value, provenance, disclosed=False):
    return {"id": ENTRY.upper(), "key": key, "label": label, "value": value, "provenance": provenance,
            "hasBeenDisclosed": disclosed}
attachment = {"id": ENTRY2.upper(), "filename": "face.jpg", "mimeType": "image/jpeg", "byteCount": 1200}
item = {"id": ENTRY.upper(), "kind": "passport", "title": "Passport", "issuer": "Utopia", "issuedOn": AT,
        "expiresOn": LATER, "createdAt": AT, "updatedAt": AT, "deviceKeyTag": "vm.key",
        "fields": [field("surname", "Surname", {"text": {"_0": "ERIKSSON"}},
                         {"chipVerified": {"issuer": "UTO", "verifiedAt": AT, "documentType": "P"}}),
                   field("birth", "Date of birth", {"date": {"_0": AT}}, {"selfEntered": {}}, True),
                   field("height", "Height", {"number": {"_0": 1.8}}, {"selfCaptured": {"capturedAt": AT}}),
                   field("organ", "Organ donor", {"boolean": {"_0": True}}, {"peerAttested": {"mark": LOC, "at": AT}}),
                   field("photo", "Photo", {"attachment": {"_0": attachment}}, {"walletVerified": {"verifiedAt": AT}}),
                   field("licence", "Licence", {"text": {"_0": "B"}},
                         {"issuerAttested": {"issuer": "Utopia", "at": AT, "expires": LATER}})],
        "signedCredential": {"format": "icao9303", "raw": b64(bytes(20)), "files": {"1": b64(b"dg1"), "2": b64(b"dg2")},
                             "issuerName": "Utopia", "lastVerifiedAt": AT, "trustAnchor": "CSCA Utopia"}}
add("item_json", "item", js(item))
add("item_json", "item-plain", js({"id": ENTRY.upper(), "kind": "membership", "title": "Library card", "fields": [],
                                   "createdAt": AT, "updatedAt": AT}))
add("item_json", "item-two-cases", js(dict(item, fields=[field("x", "X", {"text": {"_0": "a"}, "date": {"_0": AT}},
                                                               {"selfEntered": {}})])))
add("item_json", "attachment", js(attachment))
add("item_json", "sealed", js(sealed))
summary = {"id": ENTRY.upper(), "kind": "passport", "title": "Passport", "attachmentCount": 1, "updatedAt": AT,
           "issuer": "Utopia", "expiresOn": LATER, "independentStrength": 2}
add("item_json", "index", js({"summaries": [summary],
                              "tombstones": [{"id": ENTRY2.upper(), "version": 2, "deletedAt": AT}], "updatedAt": AT}))
add("item_json", "index-empty", js({"summaries": [], "tombstones": [], "updatedAt": AT}))
add("item_json", "deep", b"[" * 600 + b"]" * 600)
add("item_json", "big-number", b'{"byteCount":1e309}')
kit = {"format": "velmora.recovery/v2", "locator": LOC, "entry_id": ENTRY, "signing_public_key": KEY,
       "wrapping_public_key": KEY,
       "kdf": {"name": "PBKDF2", "hash": "SHA-256", "iterations": 600000, "salt": b64u(bytes(16))},
       "iv": b64u(bytes(12)), "sealed": b64u(bytes(80)), "created_at": AT}
add("recovery_kit", "kit-v2", js(kit))
add("recovery_kit", "kit-v2-head", js(dict(kit, head_version=3, head_hash=HASH)))
add("recovery_kit", "kit-v1", js(dict(kit, format="velmora.recovery/v1", kdf=dict(kit["kdf"], iterations=310000))))
add("recovery_kit", "kit-half-head", js(dict(kit, head_version=3)))
add("recovery_kit", "kit-weak", js(dict(kit, kdf=dict(kit["kdf"], iterations=1))))
add("recovery_kit", "not-a-kit", b'{"format":1}')
add("recovery_kit", "text", b"seven words are not a file")
# Kits sealed with the key the harness opens them with (the bytes 0 to 31, in
# place of a passphrase's 600,000 rounds), so that the tag check, the secret's
# JSON and its keys are reached.
FUZZ_KIT_KEY = bytes(range(32))
run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", t("w.pem"))
wrapder = run("openssl", "ec", "-in", t("w.pem"), "-outform", "DER")
wrapspki = run("openssl", "ec", "-in", t("w.pem"), "-pubout", "-outform", "DER")
def scalar(sec1): return sec1[7:39]  # SEC1: 30 77 02 01 01 04 20, then the 32-byte scalar
def kit_header(k):
    lines = [k["format"], k["locator"], k["entry_id"], k["signing_public_key"], k["wrapping_public_key"],
             k["kdf"]["name"], k["kdf"]["hash"], str(k["kdf"]["iterations"]), k["kdf"]["salt"], k["created_at"]]
    if "head_version" in k or "head_hash" in k:
        lines += [str(k.get("head_version", "-")), k.get("head_hash", "-")]
    return "\n".join(lines).encode()
def sealed_kit(kit, secret, bound=True):
    k = dict(kit, signing_public_key=KEY, wrapping_public_key=b64u(wrapspki), iv=b64u(bytes(range(12))))
    k["sealed"] = b64u(AESGCM(FUZZ_KIT_KEY).encrypt(bytes(range(12)), secret, kit_header(k) if bound else None))
    return js(k)
kit_secret = js({"signing": b64u(scalar(keyder)), "wrapping": b64u(scalar(wrapder))})
add("recovery_kit", "sealed-v2", sealed_kit(kit, kit_secret))
add("recovery_kit", "sealed-v2-head", sealed_kit(dict(kit, head_version=3, head_hash=HASH), kit_secret))
add("recovery_kit", "sealed-v1", sealed_kit(dict(kit, format="velmora.recovery/v1",
                                                 kdf=dict(kit["kdf"], iterations=310000)), kit_secret, bound=False))
add("recovery_kit", "sealed-other-keys", sealed_kit(kit, js({"signing": b64u(scalar(wrapder)),
                                                             "wrapping": b64u(scalar(keyder))})))
add("recovery_kit", "sealed-not-json", sealed_kit(kit, b"seven words"))

# --- update manifests (signed by the harness).
man = {"version": "1.4.0", "url": "https://updates.velmora.example/mac/Velmora-1.4.0.tar.gz",
       "sha256": "ab" * 32, "issued_at": "2025-06-01T00:00:00Z", "notes": "Fixes."}
add("update_manifest", "offer", js(man))
add("update_manifest", "next-key", js(dict(man, next_key=b64(bytes(range(32))))))
add("update_manifest", "older", js(dict(man, version="1.2.9")))
add("update_manifest", "replayed", js(dict(man, issued_at="2025-05-01T12:00:00Z")))
add("update_manifest", "foreign", js(dict(man, url="https://elsewhere.example/x.tar.gz")))
add("update_manifest", "no-hash", js({k: v for k, v in man.items() if k != "sha256"}))
add("update_manifest", "local", js(dict(man, url="http://127.0.0.1:8080/mac/x.tar.gz")))
add("update_manifest", "signature-text", b64(bytes(64)).encode())

# --- notice payloads, the opened-notice answer and notice reads. The ask
# read carries a notice signed by the first device of the directory's mark,
# and that mark's chain, so the asker check can go all the way.
for k in ["ask", "escrow_task", "escrow_outcome", "device_added", "device_removed", "change_waiting",
          "kit_change", "device_acted", "answer_received", "ask_expired"]:
    add("notice_payload", f"payload-{k}", js({"aps": {"alert": {"title": "Velmora"}}, "vm": {"v": 1, "ev": EV, "k": k}}))
add("notice_payload", "payload-v2", js({"vm": {"v": 2, "ev": EV, "k": "ask"}}))
ASKER = MARK
notice = {"kind": "ask", "asker_locator": ASKER, "subject_locator": LOC, "content_hash": HASH,
          "signed_at": AT, "expires_at": "2025-05-08T12:00:00Z"}
notice_signature = b64u(sign(canonical(["velmora/ask-notice/v1"] + [notice[k] for k in
    ["kind", "asker_locator", "subject_locator", "content_hash", "signed_at", "expires_at"]])))
read_ask = {"kind": "ask", "state": "needs_you", "at": AT, "asker_locator": ASKER, "notice": notice,
            "notice_signature": notice_signature, "signer_key": KEY, "expires_at": "2025-05-08T12:00:00Z"}
add("notice_payload", "read-ask", js(read_ask))
add("notice_payload", "read-ask-chain", js(dict(read_ask, asker_chain={"chain": [genesis, second]})))
add("notice_payload", "read-ask-list", js(dict(read_ask, asker_chain=[genesis])))
add("notice_payload", "read-document", js({"kind": "document", "state": "done", "document_code": "abcd-efgh-jkmn",
                                           "at": "2025-05-01T12:00:00.123Z"}))
add("notice_payload", "opened", js({"event_id": EV, "kind": "device_added", "state": "done", "request_id": "req_1"}))

# --- signed-document records: a record whose hashes, code, lines, page count
# and statement agree, so the check goes as far as the signature.
doc_text = "Lease of the flat\nRent: 900 a month\n\f\nSignatures"
doc_sha = hashlib.sha256(b"%PDF-1.4 lease").hexdigest()
doc = {"format": "velmora.document/v1", "locator": LOC, "entry_id": ENTRY, "code": doc_sha[:16],
       "doc_sha256": doc_sha, "text_sha256": hashlib.sha256(doc_text.encode()).hexdigest(), "text": doc_text,
       "title": "Lease of the flat", "pages": 2, "first_line": "Lease of the flat", "last_line": "Signatures",
       "presence": "user_presence", "signed_at": AT, "domain": "velmora/document-sign/v1"}
statement_bytes = canonical(["velmora/document-sign/v1"] + [str(doc[k]) for k in
    ["locator", "entry_id", "doc_sha256", "text_sha256", "title", "pages", "first_line", "last_line", "presence",
     "signed_at"]])
doc = dict(doc, statement_b64url=b64u(statement_bytes), signature_b64url=b64u(sign(statement_bytes)))
add("signed_document", "record", js(doc))
add("signed_document", "record-raw-signature", js(dict(doc, signature_b64url=SIG)))
add("signed_document", "pages-huge", js(dict(doc, pages=2**63 - 1)))
add("signed_document", "pages-float", js(dict(doc, pages=2.5)))
add("signed_document", "missing-key", js({k: v for k, v in doc.items() if k != "code"}))
add("signed_document", "unicode", js(dict(doc, title="L\u00e9ase \U0001F4DD", text="\u202e")))

# --- chip files.
def tlv(tag, value):
    n = len(value)
    if n < 0x80: ln = bytes([n])
    elif n < 0x100: ln = bytes([0x81, n])
    else: ln = bytes([0x82, n >> 8, n & 255])
    return tag + ln + value
mrz = b"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10"
td1 = b"I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<"
add("chip_dg1", "td3", tlv(b"\x61", tlv(b"\x5f\x1f", mrz)))
add("chip_dg1", "td1", tlv(b"\x61", tlv(b"\x5f\x1f", td1)))
add("chip_dg1", "bad-check-digit", tlv(b"\x61", tlv(b"\x5f\x1f", mrz[:-1] + b"1")))
add("chip_dg1", "short", tlv(b"\x61", tlv(b"\x5f\x1f", mrz[:40])))
add("chip_dg1", "truncated", tlv(b"\x61", tlv(b"\x5f\x1f", mrz))[:30])
jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
jp2 = b"\x00\x00\x00\x0cjP  \r\n\x87\n" + bytes(20)
def dg2(image):
    bio = tlv(b"\x5f\x2e", b"FAC\x00010\x00" + bytes(20) + image)
    return tlv(b"\x75", tlv(b"\x7f\x61", tlv(b"\x02", b"\x01") + tlv(b"\x7f\x60", tlv(b"\xa1", tlv(b"\x80", b"\x01\x01")) + bio)))
add("chip_dg2", "jpeg", dg2(jpeg))
add("chip_dg2", "jpeg2000", dg2(jp2))
add("chip_dg2", "unknown", dg2(b"GIF89a" + bytes(10)))
add("chip_dg2", "7f2e", tlv(b"\x75", tlv(b"\x7f\x61", tlv(b"\x7f\x60", tlv(b"\x7f\x2e", jpeg)))))
add("chip_dg2", "truncated", dg2(jpeg)[:25])
com = tlv(b"\x60", tlv(b"\x5f\x01", b"0107") + tlv(b"\x5f\x36", b"040000") + tlv(b"\x5c", b"\x61\x75\x6e"))
add("chip_tlv", "ef-com", com)
add("chip_tlv", "long-form", tlv(b"\x30", bytes(300)))
add("chip_tlv", "indefinite", b"\x30\x80\x02\x01\x01\x00\x00")
add("chip_tlv", "length-too-long", b"\x30\x84\xff\xff\xff\xff\x00")
add("chip_tlv", "oid", tlv(b"\x06", bytes.fromhex("04007f0007020204020204")))
card_access = tlv(b"\x31", tlv(b"\x30", tlv(b"\x06", bytes.fromhex("04007f00070202040202")) + tlv(b"\x02", b"\x02") + tlv(b"\x02", b"\x0d")))
add("chip_tlv", "card-access", card_access)
add("chip_tlv", "certificate", certder)
add("chip_tlv", "nested", tlv(b"\x30", tlv(b"\x30", tlv(b"\x30", tlv(b"\x02", b"\x05")))))

# The security object: SignedData over an LDS security object, signed with
# the certificate above (SHA-256, with and without signed attributes).
def lds(groups):
    sha = tlv(b"\x30", tlv(b"\x06", bytes.fromhex("608648016503040201")))
    hashes = b"".join(tlv(b"\x30", tlv(b"\x02", bytes([g])) + tlv(b"\x04", hashlib.sha256(bytes([g])).digest()))
                      for g in groups)
    return tlv(b"\x30", tlv(b"\x02", b"\x00") + sha + tlv(b"\x30", hashes))
for name, groups, extra in [("sod", [1, 2], []), ("sod-noattr", [1, 2, 14], ["-noattr"]), ("sod-one", [1], ["-nocerts"])]:
    open(t("lds"), "wb").write(lds(groups))
    cms = run("openssl", "cms", "-sign", "-binary", "-nodetach", "-in", t("lds"), "-signer", t("c.pem"),
              "-inkey", t("k.pem"), "-md", "sha256", "-econtent_type", "2.23.136.1.1.1", "-outform", "DER", *extra)
    add("chip_sod", name, tlv(b"\x77", cms))
    if name == "sod":
        add("chip_sod", "sod-untagged", cms)
        add("chip_sod", "sod-truncated", tlv(b"\x77", cms)[: len(cms) // 2])
        add("chip_tlv", "sod", tlv(b"\x77", cms))

# A master list: SignedData over CscaMasterList { version, SET OF Certificate }.
ml = tlv(b"\x30", tlv(b"\x02", b"\x00") + tlv(b"\x31", certder))
open(t("ml"), "wb").write(ml)
for name, extra in [("list", []), ("list-noattr", ["-noattr"])]:
    add("master_list", name, run("openssl", "cms", "-sign", "-binary", "-nodetach", "-in", t("ml"), "-signer", t("c.pem"),
                                 "-inkey", t("k.pem"), "-md", "sha256", "-econtent_type", "2.23.136.1.1.2",
                                 "-outform", "DER", *extra))
add("master_list", "content-only", ml)
add("master_list", "empty-set", tlv(b"\x30", tlv(b"\x02", b"\x00") + tlv(b"\x31", b"")))
add("master_list", "certificate", certder)

# --- stored files, in the forms their writers give them.
def roster_record(version, entries, previous=None):
    out = {"version": version, "locator": LOC, "rootPublicKey": b64(spki), "entries": entries, "signedAt": AT}
    if previous: out["previousHash"] = b64(previous)
    return {"roster": out, "signature": b64(bytes(64)), "signedBy": b64(spki)}
def record_entry(id, label): return {"id": id.upper(), "kind": "device", "publicKey": b64(spki), "label": label, "addedAt": AT}
admission_record = {"admission": {"locator": LOC, "version": 2, "entry_id": ENTRY2, "entry_public_key": KEY,
                                  "kind": "device", "path": "typed", "offer_id": "off_1", "signed_at": AT, "scope": ""},
                    "signature": b64(bytes(64))}
ident = {"locator": LOC, "rootPublicKey": b64(spki), "entryID": ENTRY.upper(), "kind": "device", "joinedVia": "genesis",
         "rootIsThisDevice": True, "pin": {"version": 2, "hash": b64(bytes(32))},
         "chain": [roster_record(1, [record_entry(ENTRY, "This Mac")]),
                   roster_record(2, [record_entry(ENTRY, "This Mac"), record_entry(ENTRY2, "iPhone")], bytes(32))],
         "admissions": [admission_record], "deniedHolds": [b64(bytes(32))], "unlanded": [],
         "foreignPins": {"fedcba9876543210": {"version": 3, "hash": b64(bytes(32))}},
         "localNames": {ENTRY2.upper(): "Ada's phone"}}
add("stored_identity", "record", js(ident))
add("stored_identity", "record-trace", js(dict(ident, trace={"path": "M0 0L10 10", "width": 2})))
add("stored_identity", "record-hold", js(dict(ident, pendingHold={"id": "hold_1", "version": 3, "hash": b64(bytes(32)),
                                                                    "effectiveAt": LATER}, lateArrival=b64(bytes(8)))))
add("stored_identity", "record-joined", js(dict(ident, joinedVia="typed", rootIsThisDevice=False)))
add("stored_identity", "record-unknown-kind", js(dict(ident, kind="mac")))
add("stored_identity", "empty-object", b"{}")
add("stored_identity", "truncated", js(ident)[:100])
keyfile = {"accessible": "whenUnlockedThisDeviceOnly", "flags": 0, "privateKey": b64(keyder)}
add("stored_keys", "key", js(keyfile))
add("stored_keys", "key-presence", js(dict(keyfile, flags=1073741824, accessible="whenPasscodeSetThisDeviceOnly")))
add("stored_keys", "key-no-flags", js({"privateKey": b64(keyder)}))
add("stored_keys", "not-p256", js(dict(keyfile, privateKey=b64(certder))))
add("stored_keys", "not-base64", js(dict(keyfile, privateKey="%%%")))
add("stored_keys", "empty", b"")
add("stored_defaults", "notify", js({"velmora.notify.sound": True, "velmora.notify.haptic": 0,
                                     "velmora.notify.detail": "full", "velmora.notify.titles": "yes",
                                     "velmora.notify.live": 1.5}))
add("stored_defaults", "known", js({"velmora.notify.known.v1": [LOC, "FEDCBA9876543210", 7],
                                    "velmora.notify.labels.v1": {LOC: "Ada", "x": 1}}))
add("stored_defaults", "titles", js({"velmora.notify.titles.v1": {"abcd-efgh": "Lease"}, "velmora.notify.titles": True}))
add("stored_defaults", "typed", js({"n": 9.3e18, "i": -9223372036854775808, "s": "42", "b": "TRUE", "l": [1, "a", 2.5, True],
                                    "d": {"a": {"nested": 1}, "b": [1]}}))
add("stored_defaults", "not-object", b"[1,2]")
add("stored_defaults", "empty", b"")
# The harness asks about the key of 91 bytes of 4.
contact = b64u(bytes([4] * 91))
add("stored_contact_labels", "labels", js({"contacts": {contact: {"label": "Ada", "dealtWith": True, "ref": "ref"},
                                                         KEY: {"label": None, "dealtWith": False, "ref": b64u(bytes(16))}}}))
add("stored_contact_labels", "labels-partial", js({"contacts": {"a": {"label": 5}, "b": {"dealtWith": "yes"},
                                                                 contact: {"dealtWith": False, "ref": "r"}}}))
add("stored_contact_labels", "foreign", js({"version": 9}))
add("stored_contact_labels", "empty", b"")
# Times are seconds since 2001; the harness's clock stands at 2025-05-01.
asked = 1746100800 - 978307200 - 3600.5
pending = {"req_1": {"requestID": "req_1", "subject": LOC, "code": "abcd-efgh", "askedAt": asked,
                     "eventID": EV, "lines": [{"text": "Lease of the flat", "conf": 0.92}, {"text": "Rent"}]}}
add("stored_pending_checks", "entries", js(pending))
add("stored_pending_checks", "old", js({"req_2": dict(pending["req_1"], requestID="req_2", askedAt=0)}))
add("stored_pending_checks", "wrong-key", js({"req_9": pending["req_1"]}))
add("stored_pending_checks", "bad-entry", js({"req_1": {"requestID": 1}, "req_3": dict(pending["req_1"], requestID="req_3")}))
add("stored_pending_checks", "not-object", b"\"x\"")
note = {"id": "n1", "title": "A request", "body": "Ada asks", "category": "ask", "sound": True,
        "time_sensitive": False, "deliver_at": 1746100800 - 60,
        "user_info": json.dumps({"vm": {"v": 1, "ev": EV, "k": "ask"}})}
add("stored_notifications", "requests", js({"requests": [note, dict(note, id="n2", category="document",
                                                                    deliver_at=1746100800 + 600, time_sensitive=True)]}))
add("stored_notifications", "due-later", js({"requests": [dict(note, deliver_at=1e300)]}))
add("stored_notifications", "bad-request", js({"requests": [{"id": 5}, None, note]}))
add("stored_notifications", "empty", b"")

# --- the engine's search: width (two bytes, little-endian), height, flags
# (1 crop, 2 grey pixels, then padding), crop, then pixels.
def frame(width, height, flags=0, crop=0):
    return bytes([(width - 1) & 255, (width - 1) >> 8, height - 1, flags, crop])
add("engine_search", "grey", frame(32, 32) + bytes([128, 128, 128, 255]))
add("engine_search", "stripes", frame(64, 64, 4) + bytes([0, 0, 0, 255] * 5 + [255, 255, 255, 255] * 5))
add("engine_search", "crop", frame(100, 80, 9, 0x14) + bytes(range(256)))
add("engine_search", "one-pixel", frame(1, 1) + bytes([9]))
add("engine_search", "checker", frame(128, 128) + (bytes([0] * 32 + [255] * 32)) * 4)

def png_grey(path):
    """The first channel of an 8-bit, non-interlaced PNG, row by row."""
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0 and colour in (0, 2, 6), path
            step = {0: 1, 2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b = (line[i - step] if i >= step else 0), prev[i]
            c = prev[i - step] if i >= step else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                line[i] = (line[i] + min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]) & 255
        rows.append(bytes(line[::step]))
        prev = line
    return width, rows

# A card the search reads: a band of 100 rows across the tilted card of the
# engine's sample frames, in grey (about 900 pixels across is the least a
# card needs to be read).
width, rows = png_grey(os.path.join("..", "velmora-decode", "tests", "fixtures", "tilted.png"))
add("engine_search", "card-read", frame(width, 100, 2) + b"".join(rows[220:320]))

for h, files in seeds.items():
    folder = os.path.join("corpus", h)
    os.makedirs(folder, exist_ok=True)
    for name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
print({h: len(f) for h, f in seeds.items()})
