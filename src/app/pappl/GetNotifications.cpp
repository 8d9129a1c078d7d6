// PAPPL answers Get-Notifications here. Its job-created events carry the job's
// name and owner for whoever asks with the subscription's number; they are
// kept from other users as in every other answer (JobPrivacy).

#include <pappl/pappl.h>

#include "access/JobPrivacy.h"
#include "pappl/Seam.h"

extern "C" void _papplSubscriptionIPPGetNotifications(pappl_client_t* client)
{
    Seam::Answered(__func__);
    using Function = void (*)(pappl_client_t*);
    static const Function answer = Seam::Library<Function>(__func__);
    answer(client);
    JobPrivacy::WithholdFromEvents(client, papplClientGetResponse(client));
}
