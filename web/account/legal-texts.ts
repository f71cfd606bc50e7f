// The full texts of the legal documents, in Markdown. The acceptance screens
// show them as plain text; a change of substance needs a new version label
// in the table (legal.ts), which sends every user to accept it again.

export const TERMS_OF_SERVICE = `# Terms of Service

Version 1.0

These terms are an agreement between you and Pendro about your use of the Pendro desktop application, its hosted service and everything they produce (together, "Pendro"). By creating an account or using Pendro you accept them.

## 1. Your account

- You must be old enough to form a binding contract where you live, and the details you give us must be true.
- You are responsible for everything done with your account. Keep your password and your second factor to yourself, and tell us at once if you think someone else has used them.
- One account is for one person. A team workspace is shared by its members; its owner decides who belongs to it.

## 2. What Pendro does

Pendro records the meetings you choose to record, turns them into transcripts, summaries, action items and other notes, and lets you search and act on them. Some of this work is done by third-party services that Pendro sends audio or text to (see the Privacy Policy).

Pendro is in beta (see the Beta Program Acknowledgement). Features may change, pause or disappear without notice.

## 3. Your content

- What you record, type or upload stays yours. You give Pendro the permission it needs to store, process and show that content to you and to the people you share it with, and nothing more.
- You are responsible for having the right to record and process what you record, including the consent of the people you record (see the Recording Consent Notice).
- You must follow the Acceptable Use Policy.

## 4. Plans and payment

Some features depend on your plan or on prepaid credit. Prices and limits are shown in the app before you buy. Usage is counted by Pendro; if you think a charge is wrong, contact us within 30 days.

## 5. Ending your account

You can stop using Pendro and delete your account at any time from the settings. We may suspend or close an account that breaks these terms or puts other users or the service at risk; where we can, we tell you first and give you a chance to export your data.

## 6. No warranty

Pendro is provided "as is". Transcripts and AI-generated summaries can be wrong or incomplete. Check anything important against your own records before you rely on it.

## 7. Limits of liability

To the extent the law allows, Pendro is not liable for indirect or consequential losses, or for the loss of data, and its total liability is limited to what you paid for Pendro in the twelve months before the claim.

## 8. Changes

We may change these terms. When we do, the app asks you to accept the new version before you go on using it.
`;

export const PRIVACY_POLICY = `# Privacy Policy

Version 1.0

This policy says what Pendro collects, why, who else sees it and what you can do about it.

## What we collect

- **Account details**: your e-mail address, name, and the settings and answers you give during set-up.
- **Meeting content**: the audio you record, its transcripts, your notes, summaries, action items and the documents you upload or fill.
- **Connected accounts**: when you connect a calendar, mailbox or CRM, the records Pendro reads from it to do what you asked.
- **Technical records**: crash reports and diagnostics (which you can turn off), the version of the app, and a record of the legal documents you accepted, with the time and your app's user agent.

## Why we use it

To run Pendro for you: to transcribe and summarise your meetings, to answer your questions about them, to keep your tasks and calendar in step, and to keep your account secure. We do not sell your data, and we do not use your content to advertise to you.

## Who else processes it

- A **speech-to-text provider** receives your meeting audio while you record. With the "Zero third-party training" privacy mode, it is told not to keep or train on your audio; with "Standard", it may use the audio to improve its models.
- **AI model providers** receive the text needed to write summaries and answers. They are not allowed to train on it.
- **Hosting and storage providers** keep your data encrypted at rest.
- **People you share with** see what you share with them; members of a team workspace see what is shared to the workspace.

## How long we keep it

Until you delete it, or your account. Deleted content is removed from backups within 30 days.

## Your choices

- Export all your data, or delete your account, from the settings.
- Change your privacy mode at any time; it applies to recordings you start afterwards.
- Turn diagnostics off in the settings.
- Ask us what we hold about you, or to correct it.

## Health information

Pendro is not built for protected health information. Do not record clinical conversations with it.
`;

export const ACCEPTABLE_USE_POLICY = `# Acceptable Use Policy

Version 1.0

You may not use Pendro, or let anyone use your account, to:

1. Record anyone without the consent the law requires where they and you are.
2. Record or process protected health information, clinical conversations, or card and bank details.
3. Harass, threaten, defraud or impersonate anyone, or collect information about people in order to do so.
4. Break the law, or infringe anyone's intellectual property or privacy.
5. Send spam or bulk unsolicited messages through the e-mail and calendar features.
6. Upload malware, or try to get into accounts, data or systems that are not yours.
7. Probe, overload or disrupt the service, or get around its limits, plans or security measures.
8. Resell Pendro, or use it to build a competing service, without our written agreement.
9. Rely on Pendro's AI output for decisions with legal, medical or financial effect on someone without a person checking it.

If you break this policy we may remove the content concerned, limit features, or suspend the account. Report abuse from the feedback button in the app.
`;

export const RECORDING_CONSENT_NOTICE = `# Recording Consent Notice

Version 1.0

Recording a conversation is regulated in many places. Pendro gives you the tool; **obtaining consent is your responsibility**.

## What the law may require

- Some jurisdictions let one participant record a conversation they take part in (one-party consent).
- Others — including several U.S. states, the EU and the UK — require every participant to agree (all-party consent), and some require that they are told what happens to the recording.
- The strictest rule that applies to any participant is the safest one to follow.

## What you agree to do

- Tell everyone on the call that you are recording and transcribing it, before you start, and stop if anyone objects.
- Say that the recording is processed by an AI service to make a transcript and a summary.
- Not record calls you are not taking part in.
- Respect a participant's request to delete a recording that includes them.

## What Pendro records

The microphone, and the computer's own sound output — that is, the other side of the call. Both are captured on your computer and streamed for transcription while the recording runs. Nothing is recorded before you start or after you stop.
`;

export const BETA_ACKNOWLEDGEMENT = `# Beta Program Acknowledgement

Version 1.0

Pendro is early beta software. By taking part you acknowledge that:

- **Expect bugs.** Features may fail, behave unexpectedly, change, or be removed.
- **Expect data loss.** Recordings, transcripts, notes and settings may be lost or corrupted. Keep your own copies of anything important.
- **No warranty.** Pendro is provided as is, without any promise that it is fit for any purpose or available at any time.
- **Not for anything that matters.** Don't use Pendro as the system of record for legal, financial, medical or other important matters.
- **Not HIPAA-compliant.** Do not use it with protected health information (PHI) or clinical content.
- **Feedback helps.** We may contact you about your feedback, and use it to improve Pendro; you can opt out of contact at any time.

Beta pricing, limits and plans may change as the program goes on; you will be told before a change affects what you pay.
`;
