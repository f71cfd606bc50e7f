// The share dialog's recipients and sends, and the shares card, against the fake backend.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";

// jsdom has none; the switches' size hook only needs it to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const { backend } = await installFakeBackend();
const { scriptShareDelivery } = await import("../../tools/fake-backend/fixtures");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { useSharesStore } = await import("./shares-store");
const { ShareDialog, MeetingSharesCard, ShareStatusBadge, SHARE_DIALOG_RESET_MS } = await import("./Sharing");
const { badgeVariants } = await import("../core/ui/Badge");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const meetingId = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Pricing", status: "completed" }])[0]!.id as string;

beforeAll(async () => {
  await useAuthStore.getState().init();
  await useAuthStore.getState().signIn({ email: ada.email, password: PASSWORD });
});
beforeEach(() => {
  backend.rows("meeting_shares").length = 0;
  backend.clearFaults();
  useSharesStore.getState().clear();
  useToastStore.setState({ toasts: [] });
  seen = backend.requestsTo("/functions/v1/share-create").length;
});
// A card's load may still run as a test ends: let it land before the next test or the file's end.
afterEach(async () => {
  cleanup();
  await eventually(() => !useSharesStore.getState().isLoading, "the shares load");
});

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
let seen = 0;
const createCalls = () => backend.requestsTo("/functions/v1/share-create").slice(seen);
const created = () => createCalls().map((r) => JSON.parse(r.body).recipient_email);

function openDialog() {
  const onOpenChange = vi.fn();
  render(<ShareDialog open meetingId={meetingId} meetingTitle="Pricing" onOpenChange={onOpenChange} />);
  const input = screen.getByLabelText("Recipients") as HTMLInputElement;
  const type = (text: string) => fireEvent.change(input, { target: { value: text } });
  const key = (k: string) => fireEvent.keyDown(input, { key: k });
  const chips = () => screen.queryAllByTestId("recipient-chip").map((c) => c.textContent);
  const error = () => screen.queryByRole("alert")?.textContent ?? null;
  return { input, type, key, chips, error, onOpenChange };
}

describe("recipients", () => {
  test("comma, Enter and blur add lower-cased chips; repeats and bad addresses are refused in place; Backspace removes", () => {
    const d = openDialog();
    expect(d.input.placeholder).toBe("name@company.com");
    d.type("Ada.Lovelace@Example.COM");
    d.key(",");
    d.type("ADA.lovelace@example.com");
    d.key("Enter");
    expect(d.error()).toBe("ada.lovelace@example.com is already on the list.");
    expect(d.input.value).toBe("ADA.lovelace@example.com");
    d.type("bob@mail.eu.example");
    expect(d.error()).toBeNull();
    d.key("Enter");
    d.type("carol@localhost");
    fireEvent.blur(d.input);
    expect(d.error()).toBe('"carol@localhost" doesn\'t look like an email address.');
    d.type("dan@example.com");
    fireEvent.blur(d.input);
    expect(d.chips()).toEqual(["ada.lovelace@example.com", "bob@mail.eu.example", "dan@example.com"]);
    expect(d.input.placeholder).toBe("Add another…");
    d.key("Backspace");
    expect(d.chips()).toEqual(["ada.lovelace@example.com", "bob@mail.eu.example"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove ada.lovelace@example.com" }));
    expect(d.chips()).toEqual(["bob@mail.eu.example"]);
  });

  test("the submit needs a chip and a scope", () => {
    const d = openDialog();
    const submit = () => screen.getByRole("button", { name: /^Send/ });
    expect((submit() as HTMLButtonElement).disabled).toBe(true);
    d.type("a@example.com");
    d.key("Enter");
    d.type("b@example.com");
    d.key("Enter");
    expect(submit().textContent).toBe("Send 2 shares");
    expect((submit() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("switch", { name: "Meeting summary" }));
    fireEvent.click(screen.getByRole("switch", { name: "Full transcript" }));
    expect(screen.getByText("Pick at least one — there's nothing to share otherwise.")).toBeTruthy();
    expect((submit() as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("sending", () => {
  test("two chips and a typed address make three calls in order, then the toasts, and the dialog closes and resets", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      scriptShareDelivery(backend, "b@example.com", { emailError: "bounced" });
      scriptShareDelivery(backend, "c@example.com", { fail: { status: 500, body: JSON.stringify({ error: { message: "Quota reached" } }) } });
      const d = openDialog();
      d.type("a@example.com");
      d.key(",");
      d.type("b@example.com");
      d.key(",");
      d.type(" C@Example.com ");
      fireEvent.change(screen.getByPlaceholderText("Anything you want them to know before they read it"), { target: { value: "  see the numbers " } });
      fireEvent.submit(d.input.closest("form")!);
      await vi.waitFor(() => expect(d.onOpenChange).toHaveBeenCalledWith(false));
      expect(created()).toEqual(["a@example.com", "b@example.com", "c@example.com"]);
      expect(createCalls().map((r) => JSON.parse(r.body).message)).toEqual(["see the numbers", "see the numbers", "see the numbers"]);
      expect(toasts()).toEqual([
        ["success", "2 shares sent", "1/2 got an email — the rest will see this in 'Shared with me' once they sign in."],
        ["warning", "Email delivery failed", "1 share created but the email didn't go through."],
        ["error", "Share failed", "c@example.com: Couldn't create share: Quota reached"],
      ]);
      expect(d.chips()).toHaveLength(2);
      act(() => vi.advanceTimersByTime(SHARE_DIALOG_RESET_MS));
      expect(d.chips()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  test("with an invalid typed address nothing is sent", () => {
    const d = openDialog();
    d.type("a@example.com");
    d.key("Enter");
    d.type("nope@nodot");
    fireEvent.submit(d.input.closest("form")!);
    expect(d.error()).toBe('"nope@nodot" doesn\'t look like an email address.');
    expect(created()).toEqual([]);
  });

  const NOT_CONFIGURED = "Email delivery isn't configured yet — recipients will see this in 'Shared with me' once they sign in.";
  const failing = { fail: { status: 500, body: JSON.stringify({ error: { message: "down" } }) } } as const;
  test.each([
    {
      name: "one sent, one failing: closes",
      deliveries: ["sent", failing] as const,
      toasts: [
        ["success", "Share sent", "An invite email is on its way."],
        ["error", "Share failed", "r1@example.com: Couldn't create share: down"],
      ],
      closes: true,
    },
    {
      name: "three not e-mailed, no error",
      deliveries: ["not_configured", "not_configured", "not_configured"] as const,
      toasts: [["success", "3 shares sent", NOT_CONFIGURED]],
      closes: true,
    },
    {
      name: "one e-mailed, one with an e-mail error",
      deliveries: ["sent", { emailError: "bounced" }] as const,
      toasts: [
        ["success", "2 shares sent", "1/2 got an email — the rest will see this in 'Shared with me' once they sign in."],
        ["warning", "Email delivery failed", "1 share created but the email didn't go through."],
      ],
      closes: true,
    },
    {
      name: "every one failing: stays open with its chips",
      deliveries: [failing, failing] as const,
      toasts: [["error", "2 failed", "r0@example.com: Couldn't create share: down · r1@example.com: Couldn't create share: down"]],
      closes: false,
    },
  ])("$name", async ({ name, deliveries, toasts: expected, closes }) => {
    const addresses = deliveries.map((_, i) => `r${i}@example.com`);
    // Addresses of their own per case: the fake renews a share made to the same address.
    backend.rows("meeting_shares").length = 0;
    deliveries.forEach((delivery, i) => scriptShareDelivery(backend, addresses[i]!, delivery));
    const d = openDialog();
    for (const address of addresses) {
      d.type(address);
      d.key("Enter");
    }
    fireEvent.submit(d.input.closest("form")!);
    await waitFor(() => expect(toasts()).toHaveLength(expected.length));
    expect(toasts(), name).toEqual(expected);
    expect(created()).toEqual(addresses);
    expect(d.onOpenChange.mock.calls).toEqual(closes ? [[false]] : []);
    if (!closes) expect(d.chips()).toEqual(addresses);
  });
});

test.each([
  { status: "sent", text: "Sent · awaiting sign-up", variant: "outline", icon: false },
  { status: "accepted", text: "Accepted", variant: "secondary", icon: false },
  { status: "first_viewed", text: "Viewed", variant: "success", icon: false },
  { status: "revoked", text: "Revoked", variant: "danger", icon: true },
  { status: "expired", text: "Expired", variant: "outline", icon: false },
  { status: "on_hold", text: "on_hold", variant: "outline", icon: false },
] as const)("status $status: $text ($variant)", ({ status, text, variant, icon }) => {
  render(<ShareStatusBadge status={status} />);
  const badge = screen.getByTestId("share-status");
  expect([badge.textContent, badge.className, badge.querySelector("svg") !== null]).toEqual([text, badgeVariants({ variant }), icon]);
});

describe("the shares card", () => {
  const tomorrow = () => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    d.setHours(17, 0, 0, 0);
    return d.toISOString();
  };

  test('rows show status, scope, views and expiry; revoke gives the revoked form, a refused one "Couldn\'t revoke"', async () => {
    backend.insertRows("meeting_shares", [
      {
        meeting_id: meetingId,
        owner_id: ada.id,
        recipient_email: "sales.team@example.com",
        scope_transcript: false,
        view_count: 3,
        status: "first_viewed",
        expires_at: tomorrow(),
        created_at: "2026-01-02T00:00:00.000Z",
      },
      { meeting_id: meetingId, owner_id: ada.id, recipient_email: "info@example.com", scope_summary: false, created_at: "2026-01-01T00:00:00.000Z" },
      { meeting_id: "another", owner_id: ada.id, recipient_email: "x@example.com" },
    ]);
    render(<MeetingSharesCard meetingId={meetingId} onShare={() => undefined} />);
    const card = await screen.findByText("· 2 recipients");
    const rows = () => screen.getAllByTestId("share-row");
    expect(card).toBeTruthy();
    expect(rows().map((r) => r.textContent)).toEqual([
      "STsales.team@example.comViewed·Summary only·3× viewed·Expires TomorrowRevoke",
      "INinfo@example.comSent · awaiting sign-up·Transcript onlyRevoke",
    ]);

    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Revoke" }));
    expect(screen.getByText("sales.team@example.com", { selector: "strong" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Revoke access" }));
    await waitFor(() => expect(toasts()).toEqual([["success", "Access revoked", "They've lost access. Audit log updated."]]));
    await waitFor(() => expect(rows()[0]!.textContent).toBe("STsales.team@example.comRevoked·Summary only·3× viewedRevoked"));

    backend.injectFault({ method: "PATCH", path: "/rest/v1/meeting_shares", status: 500, body: { message: "db down" }, times: 1 });
    fireEvent.click(within(rows()[1]!).getByRole("button", { name: "Revoke" }));
    fireEvent.click(screen.getByRole("button", { name: "Revoke access" }));
    await waitFor(() => expect(toasts().at(-1)).toEqual(["error", "Couldn't revoke", "Couldn't revoke: db down"]));
    expect(within(rows()[1]!).getByRole("button", { name: "Revoke" })).toBeTruthy();
  });

  test("without shares it offers one", async () => {
    const onShare = vi.fn();
    render(<MeetingSharesCard meetingId={meetingId} onShare={onShare} />);
    fireEvent.click(await screen.findByRole("button", { name: "Share" }));
    expect(onShare).toHaveBeenCalled();
    expect(screen.getByText("Send the summary, transcript, and Ask-Pendro access to anyone by email.")).toBeTruthy();
  });
});
