#pragma once

class FakeService;

// Picture and document translation of the local development service:
// "/api/Translation/BaiduTanslation" answers with the uploaded picture
// mirrored as the translated picture and sample texts ("error_code" 69001 for
// a picture over 4000 pixels on a side); "/api/Translation/DocumentUpload"
// answers with a job id, "/api/Translation/DocumentStatus" with "0" once and
// then "1" and a link to "/dev-files/download?id=<job>", which serves the
// uploaded document back.
void installDevTranslationData(FakeService& service);
