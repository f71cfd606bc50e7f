// The ground's hand-offs to what stands on it, made once when the front end
// loads: the ground names no area and no reporter of its own.
import { onOutOfCredit } from "../core/backend/toast-edge-error";
import { gateUserLoads } from "../core/auth/user-stores";
import { reportToast } from "../core/crash/reporting";
import { onToastShown } from "../core/toast/store";
import { onEmailPulled } from "../shared/integrations/email-brain";
import { runEmailExtract } from "../brain";
import { useCreditsStore } from "../shared/plans/credits-store";

onToastShown(reportToast);
// A user's data loads once their second factor is passed (App lets it in).
gateUserLoads();
onOutOfCredit(() => void useCreditsStore.getState().load());
onEmailPulled(() => void runEmailExtract());
