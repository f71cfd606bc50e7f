// The legal documents and the records an acceptance leaves, against the fake backend.
import { afterEach, describe, expect, test, vi } from "vitest";
import { CURRENT_LEGAL_VERSIONS } from "../../tools/fake-backend";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { legalPassed } = await import("../app/routes/Guards");
const legal = await import("./legal");
const { LEGAL_CHECKBOX_LABELS, LEGAL_DOCUMENTS, LEGAL_DOCUMENT_TYPES, currentLegalVersion, recordConsentAttestation, recordLegalAcceptance } = legal;

const PASSWORD = "long enough";
let users = 0;

async function signedIn() {
  const user = backend.addUser(`legal${++users}@example.com`, PASSWORD);
  const { error } = await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  expect(error).toBeNull();
  return user;
}

const acceptancesOf = (userId: string) => backend.rows("legal_acceptances").filter((r) => r.user_id === userId);
const attestationsOf = (userId: string) => backend.rows("consent_attestations").filter((r) => r.user_id === userId);

afterEach(async () => {
  vi.restoreAllMocks();
  backend.clearFaults();
  await supabase.auth.signOut();
});

describe("the documents", () => {
  test("five, in this order, with their titles and versions", () => {
    expect(LEGAL_DOCUMENTS.map((d) => [d.type, d.title, d.version])).toEqual([
      ["terms_of_service", "Terms of Service", "v1.0"],
      ["privacy_policy", "Privacy Policy", "v1.0"],
      ["acceptable_use_policy", "Acceptable Use Policy", "v1.0"],
      ["recording_consent_notice", "Recording Consent Notice", "v1.0"],
      ["beta_acknowledgement", "Beta Program Acknowledgement", "v1.0"],
    ]);
    expect(LEGAL_DOCUMENT_TYPES).toEqual(LEGAL_DOCUMENTS.map((d) => d.type));
  });

  test("each has a summary, a body under its own title, and a box label", () => {
    for (const doc of LEGAL_DOCUMENTS) {
      expect(doc.summary.length, doc.type).toBeGreaterThan(20);
      expect(doc.body.startsWith(`# ${doc.title}\n`), doc.type).toBe(true);
      expect(LEGAL_CHECKBOX_LABELS[doc.type], doc.type).toMatch(/^I (agree|understand) /);
    }
  });

  test("the fake backend expects the same versions", () => {
    expect(CURRENT_LEGAL_VERSIONS).toEqual(Object.fromEntries(LEGAL_DOCUMENTS.map((d) => [d.type, d.version])));
  });

  test.each([
    ["terms_of_service", "v1.0"],
    ["beta_acknowledgement", "v1.0"],
    ["cookie_policy", "v1.0"],
    ["", "v1.0"],
  ])("currentLegalVersion(%j) is %s", (type, version) => {
    expect(currentLegalVersion(type)).toBe(version);
  });

  test("a raised version is what currentLegalVersion answers", () => {
    const doc = LEGAL_DOCUMENTS[1]!;
    const before = doc.version;
    (doc as { version: string }).version = "v2.0";
    try {
      expect(currentLegalVersion("privacy_policy")).toBe("v2.0");
    } finally {
      (doc as { version: string }).version = before;
    }
  });
});

describe("the gate's reading of the acceptances, newest first", () => {
  const all = (version: string) => LEGAL_DOCUMENT_TYPES.map((document_type) => ({ document_type, document_version: version }));
  test.each<[string, { document_type: string; document_version: string }[], boolean]>([
    ["every current version", all("v1.0"), true],
    ["no rows", [], false],
    ["one document missing", all("v1.0").slice(1), false],
    ["a newest row of an older version hides a current one below it", [{ document_type: "terms_of_service", document_version: "v0.9" }, ...all("v1.0")], false],
    ["an older row of another version below the current ones", [...all("v1.0"), { document_type: "terms_of_service", document_version: "v0.9" }], true],
    ["rows of types not in the table don't matter", [{ document_type: "cookie_policy", document_version: "v7" }, ...all("v1.0")], true],
    ["a version label is compared exactly", all("V1.0"), false],
  ])("%s: %s", (_, rows, passed) => {
    expect(legalPassed(rows)).toBe(passed);
  });
});

describe("recordLegalAcceptance", () => {
  test("one row per type, in the order given, with the current version, the context and the user agent", async () => {
    const user = await signedIn();
    const before = backend.requests.length;
    await recordLegalAcceptance(LEGAL_DOCUMENT_TYPES, "reaccept");
    const rows = acceptancesOf(user.id);
    expect(rows.map((r) => [r.document_type, r.document_version, r.context])).toEqual(LEGAL_DOCUMENT_TYPES.map((t) => [t, "v1.0", "reaccept"]));
    expect(rows.every((r) => r.user_agent === navigator.userAgent && typeof r.accepted_at === "string")).toBe(true);
    // One request for all of them.
    expect(backend.requests.slice(before).filter((r) => r.path === "/rest/v1/legal_acceptances")).toHaveLength(1);
  });

  test("the context defaults to onboarding; a type not in the table is recorded as v1.0", async () => {
    const user = await signedIn();
    await recordLegalAcceptance(["cookie_policy"]);
    expect(acceptancesOf(user.id).map((r) => [r.document_type, r.document_version, r.context])).toEqual([["cookie_policy", "v1.0", "onboarding"]]);
  });

  test.each([
    [401, 400],
    [400, 400],
    [399, 399],
    [0, null],
  ])("a user agent of %i characters is stored as %j", async (length, stored) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("u".repeat(length));
    const user = await signedIn();
    await recordLegalAcceptance(["terms_of_service"]);
    const agent = acceptancesOf(user.id)[0]!.user_agent;
    expect(agent === null ? null : (agent as string).length).toBe(stored);
  });

  test("accepting twice stores two full sets", async () => {
    const user = await signedIn();
    await recordLegalAcceptance(LEGAL_DOCUMENT_TYPES);
    await recordLegalAcceptance(LEGAL_DOCUMENT_TYPES);
    expect(acceptancesOf(user.id)).toHaveLength(10);
  });

  test("an empty list writes nothing and raises nothing, signed in or not", async () => {
    const before = backend.requests.length;
    await expect(recordLegalAcceptance([])).resolves.toBeUndefined();
    await signedIn();
    await expect(recordLegalAcceptance([])).resolves.toBeUndefined();
    expect(backend.requests.slice(before).filter((r) => r.path === "/rest/v1/legal_acceptances")).toHaveLength(0);
  });

  test("with nobody signed in it throws instead of pretending it recorded", async () => {
    const before = backend.requests.length;
    await expect(recordLegalAcceptance(LEGAL_DOCUMENT_TYPES)).rejects.toThrow(new Error("Couldn't record agreement: not signed in"));
    expect(backend.requests.slice(before).filter((r) => r.path === "/rest/v1/legal_acceptances")).toHaveLength(0);
  });

  test("a failed current-user read throws the same", async () => {
    await signedIn();
    backend.injectFault({ path: "/auth/v1/user", method: "GET", status: 500, body: { message: "auth down" } });
    await expect(recordLegalAcceptance(["terms_of_service"])).rejects.toThrow(new Error("Couldn't record agreement: not signed in"));
  });

  test("a refused insert throws with the backend's message", async () => {
    await signedIn();
    backend.injectFault({
      path: "/rest/v1/legal_acceptances",
      method: "POST",
      status: 400,
      body: { code: "23514", message: "check violated", details: null, hint: null },
    });
    await expect(recordLegalAcceptance(LEGAL_DOCUMENT_TYPES)).rejects.toThrow(new Error("Couldn't record agreement: check violated"));
  });

  test("rows for another user are refused by the backend", async () => {
    const other = backend.addUser("other-legal@example.com", PASSWORD);
    await signedIn();
    const { error } = await supabase.from("legal_acceptances").insert({ user_id: other.id, document_type: "terms_of_service", document_version: "v1.0" });
    expect(error?.code).toBe("42501");
    expect(acceptancesOf(other.id)).toHaveLength(0);
  });
});

describe("recordConsentAttestation", () => {
  test("writes the given record, with nulls and {} for what is absent", async () => {
    const user = await signedIn();
    expect(await recordConsentAttestation({ scope: "onboarding" })).toEqual({ ok: true });
    expect(
      await recordConsentAttestation({
        scope: "meeting",
        meetingId: "m-1",
        captureSystemAudio: true,
        attestedText: "said so",
        jurisdictionNotes: { state: "CA" },
      }),
    ).toEqual({ ok: true });
    const pick = ({ meeting_id, scope, capture_system_audio, attested_text, jurisdiction_notes }: Record<string, unknown>) => ({
      meeting_id,
      scope,
      capture_system_audio,
      attested_text,
      jurisdiction_notes,
    });
    expect(attestationsOf(user.id).map(pick)).toEqual([
      { meeting_id: null, scope: "onboarding", capture_system_audio: null, attested_text: null, jurisdiction_notes: {} },
      { meeting_id: "m-1", scope: "meeting", capture_system_audio: true, attested_text: "said so", jurisdiction_notes: { state: "CA" } },
    ]);
  });

  test("answers not signed in without a user", async () => {
    expect(await recordConsentAttestation({ scope: "onboarding" })).toEqual({ ok: false, error: "not signed in" });
  });

  test("reports a refusal in its result", async () => {
    await signedIn();
    backend.injectFault({
      path: "/rest/v1/consent_attestations",
      method: "POST",
      status: 403,
      body: { code: "42501", message: "denied", details: null, hint: null },
    });
    expect(await recordConsentAttestation({ scope: "onboarding" })).toEqual({ ok: false, error: "denied" });
  });

  test("another user's attestations never reach this user", async () => {
    const other = backend.addUser("other-attest@example.com", PASSWORD);
    backend.insertRows("consent_attestations", [{ user_id: other.id, scope: "onboarding" }]);
    await signedIn();
    const { data } = await supabase.from("consent_attestations").select("*");
    expect(data).toEqual([]);
  });
});

describe("accepting every document", () => {
  test("five acceptances, then one attestation of the consent label", async () => {
    const user = await signedIn();
    await legal.acceptAllDocuments("onboarding", "onboarding");
    expect(acceptancesOf(user.id).map((r) => r.document_type)).toEqual(LEGAL_DOCUMENT_TYPES);
    expect(attestationsOf(user.id).map((r) => [r.scope, r.attested_text, r.jurisdiction_notes])).toEqual([
      ["onboarding", LEGAL_CHECKBOX_LABELS.recording_consent_notice, { acknowledged_non_hipaa: true, source: "onboarding" }],
    ]);
  });

  test("a refused attestation doesn't stop it; a refused acceptance does, before the attestation", async () => {
    const user = await signedIn();
    backend.injectFault({ path: "/rest/v1/consent_attestations", method: "POST", status: 500, body: { message: "down" }, times: 1 });
    await expect(legal.acceptAllDocuments("reaccept", "legal-acceptance")).resolves.toBeUndefined();
    backend.injectFault({ path: "/rest/v1/legal_acceptances", method: "POST", status: 500, body: { message: "down" }, times: 1 });
    await expect(legal.acceptAllDocuments("reaccept", "legal-acceptance")).rejects.toThrow("Couldn't record agreement: down");
    expect(acceptancesOf(user.id)).toHaveLength(5);
    expect(attestationsOf(user.id)).toHaveLength(0);
  });
});
