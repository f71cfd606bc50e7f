// The review before Run shows what each external action sends out, and to whom.
import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { intentSchema, type ActionIntent } from "../shared/answer-stream/schemas";
import { ActionsReview } from "./ActionsReview";
import { useActionsStore } from "./actions-store";

afterEach(() => {
  cleanup();
  useActionsStore.getState().reset();
});

function review(...intents: unknown[]) {
  // Only what passes the stream's schema reaches a review.
  const checked = intents.map((i) => intentSchema.parse(i) as ActionIntent);
  useActionsStore.getState().hydrate("c", { summary: "", intents: checked, connected: [] });
  render(<ActionsReview command="c" />);
  return screen.getAllByTestId("intent-card");
}

/** Each shown part of a card's content as [label, text]. */
const content = (card: HTMLElement) => [...card.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]);

const LONG = `${"All the terms we agreed on. ".repeat(12)}The end.`;

describe("the review of an external action", () => {
  test.each<[string, Record<string, unknown>, [string, string][]]>([
    [
      "schedule_meeting",
      {
        kind: "schedule_meeting",
        title: "Pricing call",
        startsAt: "2026-05-02T10:00:00Z",
        endsAt: "2026-05-02T10:30:00Z",
        attendees: ["cfo@acme.com", "ops@acme.com"],
        description: "Agenda: numbers",
        sendInvites: true,
      },
      [
        ["Title", "Pricing call"],
        ["When", "2026-05-02T10:00:00Z – 2026-05-02T10:30:00Z"],
        ["Invitees", "cfo@acme.comops@acme.com"],
        ["Send invitations", "Yes"],
        ["Description", "Agenda: numbers"],
      ],
    ],
    [
      "send_message",
      { kind: "send_message", channel: "#general", text: "Deal closed with Acme at 40k" },
      [
        ["Channel", "#general"],
        ["Message", "Deal closed with Acme at 40k"],
      ],
    ],
    [
      "send_for_signature",
      {
        kind: "send_for_signature",
        recipients: [
          { email: "cfo@acme.com", name: "Finance lead" },
          { email: "legal@acme.com", name: "Dana", roleName: "Approver" },
        ],
        documentName: "MSA 2026.pdf",
        documentUrl: "https://docs.example/msa",
        subject: "Please sign",
        message: "As discussed",
      },
      [
        ["Signers", "cfo@acme.com (Finance lead)legal@acme.com (Dana · Approver)"],
        ["Document", "MSA 2026.pdf"],
        ["Document link", "https://docs.example/msa"],
        ["Subject", "Please sign"],
        ["Message", "As discussed"],
      ],
    ],
    [
      "create_invoice",
      {
        kind: "create_invoice",
        customer: { displayName: "Acme Corp", email: "ap@acme.com" },
        lines: [
          { item: { name: "Onboarding" }, quantity: 2, unitPrice: 500, amount: 1000 },
          { description: "Licences", amount: 1250.5, taxCode: "TAX" },
        ],
        currency: "USD",
        dueDate: "2026-06-01",
        memo: "Thanks",
        sendEmail: true,
      },
      [
        ["Customer", "ap@acme.com (Acme Corp)"],
        ["Lines", "Onboarding · 2 × 500.00 · 1,000.00 USDLicences · 1,250.50 USD · tax TAX"],
        ["Total", "2,250.50 USD"],
        ["Emailed to the customer", "Yes"],
        ["Due", "2026-06-01"],
        ["Memo", "Thanks"],
      ],
    ],
    [
      "upsert_customer",
      {
        kind: "upsert_customer",
        displayName: "Acme Corp",
        email: "ap@acme.com",
        phone: "+1 555 0100",
        billingAddress: { line1: "1 Main St", city: "Springfield" },
        notes: "Net 30",
      },
      [
        ["Name", "Acme Corp"],
        ["Email", "ap@acme.com"],
        ["Phone", "+1 555 0100"],
        ["Billing address", "1 Main St, Springfield"],
        ["Notes", "Net 30"],
      ],
    ],
    [
      "log_activity",
      { kind: "log_activity", target: { kind: "contact", name: "Cy", email: "cy@acme.com" }, title: "Call", body: "They want a discount" },
      [
        ["Record", "contact · Cy · cy@acme.com"],
        ["Title", "Call"],
        ["Note", "They want a discount"],
      ],
    ],
    [
      "upsert_contact",
      { kind: "upsert_contact", email: "cy@acme.com", firstName: "Cy", lastName: "Ng", company: "Acme", fields: { title: "CFO" } },
      [
        ["Email", "cy@acme.com"],
        ["Name", "Cy Ng"],
        ["Company", "Acme"],
        ["Fields", "title: CFO"],
      ],
    ],
    [
      "upsert_company",
      { kind: "upsert_company", name: "Acme", domain: "acme.com", industry: "Retail" },
      [
        ["Name", "Acme"],
        ["Domain", "acme.com"],
        ["Industry", "Retail"],
      ],
    ],
    [
      "update_deal",
      { kind: "update_deal", deal: { kind: "deal", name: "Renewal", externalId: "D-1" }, stage: "Won", amount: 40000, note: "Signed today" },
      [
        ["Deal", "deal · Renewal · id D-1"],
        ["Stage", "Won"],
        ["Amount", "40,000.00"],
        ["Note", "Signed today"],
      ],
    ],
    [
      "create_deal",
      { kind: "create_deal", name: "Expansion", amount: 12000, stage: "Qualified", company: { name: "Acme", domain: "acme.com" } },
      [
        ["Name", "Expansion"],
        ["Amount", "12,000.00"],
        ["Stage", "Qualified"],
        ["Company", "Acme · acme.com"],
      ],
    ],
  ])("%s shows its recipients and content", (_, intent, shown) => {
    const [card] = review(intent);
    expect(card!.textContent).toContain("external");
    expect(content(card!)).toEqual(shown);
  });

  test("a task and a draft keep their one-line detail; results rows show the label alone", () => {
    const cards = review({ kind: "create_task", title: "Send the deck" }, { kind: "draft_email", to: ["a@acme.com"], subject: "Recap", body: "Hi" });
    expect(cards.map((c) => [c.textContent, c.querySelector("dl")])).toEqual([
      ["Create taskSend the deck", null],
      ["Draft emailRecap", null],
    ]);
    cleanup();
    useActionsStore.setState({
      phase: "results",
      results: [{ intent_kind: "send_message", connector_id: "slack", status: "applied", external_url: null, ledger_id: null, error: null }],
    });
    render(<ActionsReview command="c" />);
    expect(screen.getByTestId("action-result").textContent).toBe("Post to Slack");
  });

  test("text is drawn as text, a long one folds until Show all, and only an http(s) document link is a link", () => {
    const cards = review(
      { kind: "send_message", channel: "general", text: `<img src=x onerror="alert(1)"> ${LONG}` },
      { kind: "send_for_signature", recipients: [{ email: "a@acme.com", name: "\u202Emoc.live@" }], documentUrl: "javascript:alert(1)" },
      { kind: "send_for_signature", recipients: [{ email: "a@acme.com", name: "Ann" }], documentUrl: "https://docs.example/msa" },
    );
    const message = cards[0]!;
    expect(message.querySelector("img")).toBeNull();
    expect(message.textContent).not.toContain("The end.");
    fireEvent.click(within(message).getByRole("button", { name: "Show all" }));
    expect(message.textContent).toContain(`<img src=x onerror="alert(1)"> ${LONG}`);
    expect(within(message).queryByRole("button", { name: "Show all" })).toBeNull();

    const signature = cards[1]!;
    expect(content(signature)).toEqual([
      ["Signers", "a@acme.com (\u202Emoc.live@)"],
      ["Document link", "javascript:alert(1)"],
    ]);
    expect(signature.querySelector("a")).toBeNull();
    expect(signature.querySelector("bdi")?.textContent).toBe("\u202Emoc.live@");
    const link = within(cards[2]!).getByRole("link", { name: "https://docs.example/msa" });
    expect([link.getAttribute("href"), link.getAttribute("target"), link.getAttribute("rel")]).toEqual([
      "https://docs.example/msa",
      "_blank",
      "noopener noreferrer",
    ]);
  });
});
